/*
 * Fills a palette in two passes: a table of colours goes to every colour group, then a few roles
 * are overwritten for disabled widgets alone.
 */
#include "ui/window_palette.h"

namespace {

struct RoleColour
{
    QPalette::ColorRole role;
    QColor colour;
};

} // namespace

QPalette LightWindowPalette()
{
    // The classic light desktop scheme: light grey faces, black text, a blue selection.
    const QColor face(240, 240, 240);
    // A role left out here keeps the default palette's colour, which can follow the desktop's
    // theme. Placeholder text is black at alpha 128, so over the white base it shows as mid grey,
    // about 127.
    const RoleColour everyGroup[] = {
        {QPalette::Window, face},
        {QPalette::WindowText, Qt::black},
        {QPalette::Base, Qt::white},
        {QPalette::AlternateBase, QColor(233, 231, 227)},
        {QPalette::Text, Qt::black},
        {QPalette::PlaceholderText, QColor(0, 0, 0, 128)},
        {QPalette::Button, face},
        {QPalette::ButtonText, Qt::black},
        {QPalette::BrightText, Qt::white},
        {QPalette::Light, Qt::white},
        {QPalette::Midlight, QColor(227, 227, 227)},
        {QPalette::Mid, QColor(160, 160, 160)},
        {QPalette::Dark, QColor(160, 160, 160)},
        {QPalette::Shadow, QColor(105, 105, 105)},
        {QPalette::Highlight, QColor(0, 120, 215)},
        {QPalette::HighlightedText, Qt::white},
        {QPalette::Link, QColor(0, 102, 204)},
        {QPalette::LinkVisited, QColor(128, 0, 128)},
        {QPalette::ToolTipBase, QColor(255, 255, 225)},
        {QPalette::ToolTipText, Qt::black},
    };
    QPalette palette;
    // Without a group, setColor writes Active, Inactive and Disabled alike; run after the disabled
    // colours below, this loop would overwrite them.
    for (const RoleColour& entry : everyGroup)
        palette.setColor(entry.role, entry.colour);

    const QColor greyedText(109, 109, 109);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, greyedText);
    // Disabled selected text stays white from the table, so this grey must remain dark enough
    // behind it.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(120, 120, 120));
    return palette;
}
