#include "ui/frm_splash.h"

#include "ui/is_button.h"
#include "ui/link_label.h"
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

QString siteAddress() { return QString::fromUtf8(site::SiteAddress); }

// Keys that type a character close the window; keys that only move or command (arrows, function keys, Tab)
// do not.
bool typesCharacter(const QKeyEvent& key)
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
    setPalette(lightWindowPalette());
    setWindowTitle(QString());
    setAccessibleName(QString::fromUtf8(site::AppTitle));

    createLabels();
    createButtons();

    // Every key reaches the window before the control that has the focus.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    m_timer1 = new QTimer(this);
    m_timer1->setInterval(TimerInterval);
    m_timer1->setTimerType(Qt::PreciseTimer);
    connect(m_timer1, &QTimer::timeout, this, [this] { requestUnload(true); });
    m_timer1->start();
}

void frmSplash::createLabels()
{
    m_label1 = new QLabel(QStringLiteral("Quintabell Icon Extractor 1.0"), this);
    m_label1->setGeometry(104, 24, 313, 33);
    m_label1->setFont(arial1425Bold());
    m_label1->setAttribute(Qt::WA_TranslucentBackground);
    m_label1->setForegroundRole(QPalette::Highlight);

    auto* link = new LinkLabel(siteAddress(), this);
    link->setGeometry(232, 56, 233, 33);
    link->setFont(arial1125BoldUnderlined());
    connect(link, &LinkLabel::clicked, this, [this] { m_isButton1->OpenLink(siteAddress()); });
    m_label2 = link;

    m_image1 = new QLabel(this);
    m_image1->setGeometry(64, 80, 128, 128);
    m_image1->setAttribute(Qt::WA_TranslucentBackground);
    m_image1->setPixmap(QPixmap(QStringLiteral(":/about_picture.gif")));
}

void frmSplash::createButtons()
{
    const auto makeButton = [this](const QRect& geometry, const QString& text) {
        return placeButton(this, geometry, text);
    };
    m_isButton2 = makeButton({272, 216, 113, 20}, QStringLiteral("Close"));
    m_isButton3 = makeButton({216, 136, 113, 28}, QStringLiteral("Register"));
    m_isButton4 = makeButton({344, 136, 113, 28}, QStringLiteral("Downloads"));
    m_isButton1 = makeButton({344, 248, 105, 20}, QStringLiteral("isButton1"));
    m_isButton1->setVisible(false);
    m_isButton2->setVisible(false); // the About command shows it

    setTabOrder(m_isButton2, m_isButton3);
    setTabOrder(m_isButton3, m_isButton4);

    connect(m_isButton2, &isButton::clicked, this, &QWidget::hide);
    connect(m_isButton3, &isButton::clicked, this,
            [this] { m_isButton1->OpenLink(siteAddress() + QStringLiteral("/signup.php")); });
    connect(m_isButton4, &isButton::clicked, this,
            [this] { m_isButton1->OpenLink(siteAddress() + QStringLiteral("/downloads.php")); });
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
    if (event->type() == QEvent::KeyPress && typesCharacter(static_cast<const QKeyEvent&>(*event))) {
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
    m_timer1->stop();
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
