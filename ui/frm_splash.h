// frmSplash: the About window. It closes itself four seconds after it is made, on any typed key, and hides on
// Close; the main window owns it and destroys it when asked to unload it.
#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
class QTimer;
class isButton;

class frmSplash : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 487;
    static constexpr int ClientHeight = 278;
    static constexpr int TimerInterval = 4000; // milliseconds

    explicit frmSplash(QWidget* parent = nullptr);

    isButton* closeButton() const { return m_isButton2; }
    isButton* registerButton() const { return m_isButton3; }
    isButton* downloadsButton() const { return m_isButton4; }
    QLabel* linkLabel() const { return m_label2; }
    QTimer* Timer1() const { return m_timer1; }

signals:
    // The window wants to be destroyed: by its timer (the main window is then shown) or by a typed key.
    void unloadRequested(bool showMainWindow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createLabels();
    void createButtons();
    void centreOnScreen();
    void requestUnload(bool showMainWindow);

    QPixmap m_background;
    QLabel* m_label1 = nullptr;
    QLabel* m_label2 = nullptr;
    QLabel* m_image1 = nullptr;
    isButton* m_isButton1 = nullptr; // never shown: the links are opened through it
    isButton* m_isButton2 = nullptr; // Close
    isButton* m_isButton3 = nullptr; // Register
    isButton* m_isButton4 = nullptr; // Downloads
    QTimer* m_timer1 = nullptr;
    bool m_unloadRequested = false;
    bool m_positioned = false;
};
