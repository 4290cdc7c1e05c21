// Modal message boxes of the windows, behind a seam so that tests can answer them.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

struct MessageBoxRequest {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    // Shows the box modal to parent and returns the button the user pressed.
    virtual QMessageBox::StandardButton ask(QWidget* parent, const MessageBoxRequest& request);
};

// The boxes every window uses; QMessageBox unless a test installed its own.
MessageBoxes& CurrentMessageBoxes();

// Installs replacement boxes for as long as the object lives (tests only).
class ScopedMessageBoxes
{
public:
    explicit ScopedMessageBoxes(MessageBoxes& replacement);
    ~ScopedMessageBoxes();
    ScopedMessageBoxes(const ScopedMessageBoxes&) = delete;
    ScopedMessageBoxes& operator=(const ScopedMessageBoxes&) = delete;

private:
    MessageBoxes* m_previous;
};
