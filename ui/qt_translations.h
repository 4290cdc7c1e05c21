// Qt's own texts (dialog buttons, the file dialog's labels, Yes and No) in the user's language. The program's own
// texts are not translated.
#pragma once

#include <QLocale>

class QCoreApplication;

// Installs Qt's translations for `locale` into the application, which keeps them. False when Qt has none for it
// (English, or the translations package is missing): Qt's texts then stay English.
bool InstallQtTranslations(QCoreApplication& application, const QLocale& locale = QLocale::system());
