/*
 * Filters Qt's messages by type and writes those that pass, in the local encoding, to standard
 * error.
 */
#include "cli/qt_messages.h"

#include <QString>

#include <cstdio>

namespace cli {

void PassOnQtErrorsOnly(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    std::fputs(message.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

} // namespace cli
