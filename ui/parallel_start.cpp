#include "ui/parallel_start.h"

#include <QDBusConnection>
#include <QFontDatabase>

#include <fontconfig/fontconfig.h>

ParallelStart::ParallelStart()
    : m_fonts([application = m_application.get_future()]() mutable {
        // Thread-safe: Qt's own call later finds the configuration loaded.
        FcInit();
        try {
            application.get();
        } catch (const std::future_error&) {
            return; // no application was made: there is no font database to fill
        }
        // Qt's font database may be filled from any thread once the application exists; it is locked meanwhile.
        QFontDatabase::families();
    })
{
}

ParallelStart::~ParallelStart()
{
    if (!m_applicationCreated)
        m_application = std::promise<void>(); // the abandoned promise ends the thread's wait
    finish();
}

void ParallelStart::applicationCreated()
{
    m_application.set_value();
    m_applicationCreated = true;
    m_bus = std::jthread([] { QDBusConnection::sessionBus(); });
}

void ParallelStart::finish()
{
    if (m_fonts.joinable())
        m_fonts.join();
    if (m_bus.joinable())
        m_bus.join();
}
