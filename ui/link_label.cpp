/*
 * Turns a left-button press and release on the label into clicked(), and supplies the hand pointer
 * shown over it.
 */
#include "ui/link_label.h"

#include "ui/resource_pictures.h"

#include <QMouseEvent>
#include <QPixmap>

LinkLabel::LinkLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setForegroundRole(QPalette::Highlight);
    setCursor(LinkCursor());
    setAccessibleName(text);
}

void LinkLabel::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Dragging off the label before letting go cancels the click, as does a release without a left
    // press before it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // Emitted last, so slots run with the flag already cleared.
    if (click)
        emit clicked();
}

QCursor LinkCursor()
{
    const QPixmap hand = QPixmap::fromImage(ui::ResourcePicture(QStringLiteral(":/link_hand.cur")));
    return hand.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(hand, 12, 1);
}
