/*
 * Asks modal questions through a replaceable object: CurrentMessageBoxes() returns the installed
 * replacement, or one shared default when there is none.
 */
#include "ui/message_box.h"

namespace {

MessageBoxes& DefaultBoxes()
{
    static MessageBoxes boxes;
    return boxes;
}

MessageBoxes* g_current = nullptr;

} // namespace

QMessageBox::StandardButton MessageBoxes::ask(QWidget* parent, const MessageBoxRequest& request)
{
    QMessageBox box(request.icon, request.title, request.text, request.buttons, parent);
    // The texts carry file names, which may hold markup: never drawn as rich text.
    box.setTextFormat(Qt::PlainText);
    // With NoButton, QMessageBox picks the default itself.
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

MessageBoxes& CurrentMessageBoxes()
{
    return g_current ? *g_current : DefaultBoxes();
}

ScopedMessageBoxes::ScopedMessageBoxes(MessageBoxes& replacement)
    : m_previous(g_current)
{
    g_current = &replacement;
}

// Restoring the saved pointer, which may be null, lets scopes nest if they end in reverse order.
ScopedMessageBoxes::~ScopedMessageBoxes()
{
    g_current = m_previous;
}
