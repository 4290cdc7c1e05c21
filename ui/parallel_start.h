// Start-up work that the main window waits for but that needs nothing from it, moved to other cores.
//
// Before the window's first text can be measured, fontconfig reads its configuration and the lists of installed
// fonts, and Qt turns them into its font database: together the largest part of what the program does before its
// window is shown. fontconfig's part needs nothing from Qt, so it runs while Qt connects to the display; Qt's part
// follows on the same thread as soon as the application exists. Accessibility, which the first control given a
// text switches on, connects to the session bus and waits for it; that connection is started at the same moment on
// a thread of its own. The main thread then finds the fonts read and the bus connected, or waits only for the rest.
#pragma once

#include <future>
#include <thread>

class ParallelStart
{
public:
    // Starts fontconfig's set-up. Make it before the QApplication.
    ParallelStart();
    // Waits for what was started; a ParallelStart whose application never came lets its thread go first.
    ~ParallelStart();
    ParallelStart(const ParallelStart&) = delete;
    ParallelStart& operator=(const ParallelStart&) = delete;

    // Call once the QApplication exists: fills Qt's font database and connects to the session bus, each on a
    // thread of its own.
    void applicationCreated();
    // Waits until both are done (before the event loop starts).
    void finish();

private:
    std::promise<void> m_application;
    bool m_applicationCreated = false;
    std::jthread m_fonts; // after the promise, which it waits on
    std::jthread m_bus;
};
