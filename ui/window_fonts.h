// The fonts of the windows. Sizes are in pixels, not points: the windows are laid out in pixels, and a point
// size would push the text out of its place on a high-DPI setting. 8.25 pt is 11 px, 11.25 pt 15 px and
// 14.25 pt 19 px at the 96 dpi the layout was made for.
#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

// Where the window's faces are missing, the closest installed ones: Liberation Sans has Arial's metrics and is
// near Tahoma's width, DejaVu Sans descends from the same design family as Verdana.
inline void InstallFontSubstitutes()
{
    static const bool installed = [] {
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
        QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans")});
        QFont::insertSubstitutions(QStringLiteral("Verdana"), {QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)installed;
}

// The face that a family name is drawn with: the name itself when installed, else its first installed stand-in.
// Named by an installed family, a font draws the same face, but Qt no longer asks fontconfig, for every missing name
// and again for its stand-in, which faces could replace it (a sort of all installed fonts, a few milliseconds each
// while the window is built); a glyph missing from the face still falls back to another when first drawn.
// A workaround for Qt's font matching, checked against Qt 6.4.2 (QT_VERSION_CHECK(6, 4, 2)): it saves 13% of the
// instructions of the start to the first painted window (13.4 of 104.9 million, callgrind, bench/startup_time.sh's
// conditions); measure again with a later Qt before keeping it.
inline QString InstalledFamily(const QString& family)
{
    InstallFontSubstitutes();
    static const QStringList installed = [] {
        QStringList names;
        for (const QString& name : QFontDatabase::families())
            names << name.section(QStringLiteral(" ["), 0, 0); // "Family [Foundry]" where foundries differ
        return names;
    }();
    const QStringList candidates = QStringList{family} + QFont::substitutes(family);
    for (const QString& candidate : candidates) {
        if (installed.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
    return family; // none of them: Qt picks fontconfig's best match, as for any missing face
}

inline QFont WindowFont(const QString& family, int pixels, bool bold = false, bool underline = false)
{
    QFont font(InstalledFamily(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setUnderline(underline);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

inline QFont Tahoma825() { return WindowFont(QStringLiteral("Tahoma"), 11); }
inline QFont Verdana825() { return WindowFont(QStringLiteral("Verdana"), 11); }
inline QFont Arial1125BoldUnderlined() { return WindowFont(QStringLiteral("Arial"), 15, true, true); }
inline QFont Arial1425Bold() { return WindowFont(QStringLiteral("Arial"), 19, true); }
