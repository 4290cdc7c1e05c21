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

    isButton* closeButton() const { return m_closeButton; }
    isButton* registerButton() const { return m_registerButton; }
    isButton* downloadsButton() const { return m_downloadsButton; }
    QLabel* linkLabel() const { return m_siteLink; }
    QTimer* Timer1() const { return m_closeTimer; }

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
    QLabel* m_title = nullptr;
    QLabel* m_siteLink = nullptr;
    QLabel* m_picture = nullptr;
    isButton* m_hiddenButton = nullptr; // the window's button captioned "isButton1", never shown
    isButton* m_closeButton = nullptr;
    isButton* m_registerButton = nullptr;
    isButton* m_downloadsButton = nullptr;
    QTimer* m_closeTimer = nullptr; // Timer1: closes the window four seconds after it is made
    bool m_unloadRequested = false;
    bool m_positioned = false;
};
