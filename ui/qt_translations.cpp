/*
 * Loads Qt's own translations for a locale and installs them in the application.
 */
#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

bool InstallQtTranslations(QCoreApplication& application, const QLocale& locale)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // The application becomes the owner before release() lets go; a failed load frees the
    // translator.
    translator->setParent(&application);
    return QCoreApplication::installTranslator(translator.release());
}
