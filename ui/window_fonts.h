// The fonts of the windows. Sizes are in pixels, not points: the windows are laid out in pixels, and a point
// size would push the text out of its place on a high-DPI setting. 8.25 pt is 11 px, 11.25 pt 15 px and
// 14.25 pt 19 px at the 96 dpi the layout was made for.
#pragma once

#include <QFont>

// Where the window's faces are missing, the closest installed ones: Liberation Sans has Arial's metrics and is
// near Tahoma's width, DejaVu Sans descends from the same design family as Verdana.
inline void installFontSubstitutes()
{
    static const bool installed = [] {
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
        QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans")});
        QFont::insertSubstitutions(QStringLiteral("Verdana"), {QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)installed;
}

inline QFont windowFont(const QString& family, int pixels, bool bold = false, bool underline = false)
{
    installFontSubstitutes();
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setUnderline(underline);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

inline QFont tahoma825() { return windowFont(QStringLiteral("Tahoma"), 11); }
inline QFont verdana825() { return windowFont(QStringLiteral("Verdana"), 11); }
inline QFont arial1125BoldUnderlined() { return windowFont(QStringLiteral("Arial"), 15, true, true); }
inline QFont arial1425Bold() { return windowFont(QStringLiteral("Arial"), 19, true); }
