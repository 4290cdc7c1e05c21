// A label used as a link: underlined text in the highlight colour, a pointing-hand pointer, and a click.
#pragma once

#include <QLabel>

class LinkLabel : public QLabel
{
    Q_OBJECT

public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

// The pointing hand of the links: 32×32, hot spot at the fingertip (12, 1).
QCursor LinkCursor();
