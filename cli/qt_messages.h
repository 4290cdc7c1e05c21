#pragma once
// Qt's own notes (a missing runtime folder, font database remarks) say nothing about the files a command reads and
// would mix into its messages, or make a file manager's thumbnailer look as if it had failed; the headless commands
// pass on Qt's errors only.

#include <QtGlobal>

namespace cli {

// A Qt message handler: critical and fatal messages to standard error, nothing else.
void PassOnQtErrorsOnly(QtMsgType type, const QMessageLogContext& context, const QString& message);

} // namespace cli
