#include "ui/frm_splash.h"

#include "ui/is_button.h"
#include "ui/link_label.h"
#include "ui/link_opener.h"
#include "ui/site.h"
#include "ui/window_fonts.h"
#include "ui/window_palette.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

QString SiteAddress() { return QString::fromUtf8(site::SiteAddress); }

// Keys that type a character close the window; keys that only move or command (arrows, function keys, Tab)
// do not.
bool TypesCharacter(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return false;
    default:
        return !key.text().isEmpty();
    }
}

} // namespace

frmSplash::frmSplash(QWidget* parent)
    // A frameless tool window: no title bar, not in the task bar.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_background(QStringLiteral(":/about_background.jpg"))
{
    setFixedSize(ClientWidth, ClientHeight);
    setPalette(LightWindowPalette());
    setWindowTitle(QString());
    setAccessibleName(QString::fromUtf8(site::AppTitle));

    createLabels();
    createButtons();

    // Every key reaches the window before the control that has the focus.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    m_closeTimer = new QTimer(this);
    m_closeTimer->setInterval(TimerInterval);
    m_closeTimer->setTimerType(Qt::PreciseTimer);
    connect(m_closeTimer, &QTimer::timeout, this, [this] { requestUnload(true); });
    m_closeTimer->start();
}

void frmSplash::createLabels()
{
    m_title = new QLabel(QStringLiteral("Quintabell Icon Extractor 1.0"), this);
    m_title->setGeometry(104, 24, 313, 33);
    m_title->setFont(Arial1425Bold());
    m_title->setAttribute(Qt::WA_TranslucentBackground);
    m_title->setForegroundRole(QPalette::Highlight);

    auto* link = new LinkLabel(SiteAddress(), this);
    link->setGeometry(232, 56, 233, 33);
    link->setFont(Arial1125BoldUnderlined());
    connect(link, &LinkLabel::clicked, this, [this] { OpenWebAddress(SiteAddress()); });
    m_siteLink = link;

    m_picture = new QLabel(this);
    m_picture->setGeometry(64, 80, 128, 128);
    m_picture->setAttribute(Qt::WA_TranslucentBackground);
    m_picture->setPixmap(QPixmap(QStringLiteral(":/about_picture.gif")));
}

void frmSplash::createButtons()
{
    const auto makeButton = [this](const QRect& geometry, const QString& text) {
        return PlaceButton(this, geometry, text);
    };
    m_closeButton = makeButton({272, 216, 113, 20}, QStringLiteral("Close"));
    m_registerButton = makeButton({216, 136, 113, 28}, QStringLiteral("Register"));
    m_downloadsButton = makeButton({344, 136, 113, 28}, QStringLiteral("Downloads"));
    m_hiddenButton = makeButton({344, 248, 105, 20}, QStringLiteral("isButton1"));
    m_hiddenButton->setVisible(false);
    m_closeButton->setVisible(false); // the About command shows it

    setTabOrder(m_closeButton, m_registerButton);
    setTabOrder(m_registerButton, m_downloadsButton);

    connect(m_closeButton, &isButton::clicked, this, &QWidget::hide);
    connect(m_registerButton, &isButton::clicked, this,
            [this] { OpenWebAddress(SiteAddress() + QStringLiteral("/signup.php")); });
    connect(m_downloadsButton, &isButton::clicked, this,
            [this] { OpenWebAddress(SiteAddress() + QStringLiteral("/downloads.php")); });
}

void frmSplash::centreOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void frmSplash::showEvent(QShowEvent* event)
{
    // Centred when first shown; afterwards it stays where it is.
    if (!m_positioned) {
        centreOnScreen();
        m_positioned = true;
    }
    QWidget::showEvent(event);
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && TypesCharacter(static_cast<const QKeyEvent&>(*event))) {
        // The key is taken here, so the focused button never sees it.
        requestUnload(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmSplash::requestUnload(bool showMainWindow)
{
    if (m_unloadRequested)
        return;
    m_unloadRequested = true;
    m_closeTimer->stop();
    hide();
    emit unloadRequested(showMainWindow);
}

void frmSplash::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.drawPixmap(0, 0, m_background);
    // The window has no title bar; a thin raised edge keeps it from melting into what lies behind it.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.drawLine(0, 0, 0, height() - 1);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
}
