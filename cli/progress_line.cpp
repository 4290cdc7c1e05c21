/*
 * Draws a progress line over itself on a terminal. update() passes the finished count, the time
 * since construction and the terminal's current width to Render(), then writes the text after a
 * carriage return. m_shown tells whether a line is on the screen, so clear() and the destructor
 * write nothing without one.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {
namespace {

constexpr std::size_t HandfulOfFiles = 8;
constexpr auto RedrawInterval = std::chrono::milliseconds(100);
constexpr std::size_t DefaultWidth = 80;
constexpr std::size_t BarWidth = 24;

std::size_t TerminalWidth(std::FILE* terminal)
{
    winsize size{};
    // A reported width of zero counts as unknown: Render() would not shorten the line for it.
    if (::ioctl(::fileno(terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return DefaultWidth;
}

std::string ClockText(long seconds)
{
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    return text;
}

} // namespace

bool WantsProgressLine(std::FILE* stream, std::size_t files)
{
    return files > HandfulOfFiles && ::isatty(::fileno(stream)) == 1;
}

ProgressLine::ProgressLine(std::FILE* terminal, std::size_t total, bool enabled)
    : m_terminal(terminal), m_total(total), m_enabled(enabled)
{
}

ProgressLine::~ProgressLine() { clear(); }

std::string ProgressLine::Render(std::size_t done, std::size_t total, Clock::duration elapsed, std::size_t width)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    // A total of zero gives a full bar instead of a division by zero. With 3 of 9 files, 24 * 3 /
    // 9 fills 8 cells; min() keeps BarWidth - filled from wrapping.
    const std::size_t filled = total == 0 ? BarWidth : BarWidth * std::min(done, total) / total;

    std::string line = "[" + std::string(filled, '#') + std::string(BarWidth - filled, '.') + "] ";
    line += std::to_string(done) + "/" + std::to_string(total) + " files";
    if (rate > 0) {
        char text[32];
        std::snprintf(text, sizeof text, "  %.0f files/s", rate);
        line += text;
        // Rounded to the nearest second: 10 of 30 files in 4 s is 2.5 files/s, so 8 s left.
        const auto left = static_cast<long>(static_cast<double>(total - std::min(done, total)) / rate + 0.5);
        line += "  " + ClockText(left) + " left";
    }
    // One character short of the width: a full line would make some terminals wrap before the carriage return.
    if (width > 1 && line.size() > width - 1)
        line.resize(width - 1);
    return line;
}

void ProgressLine::update(std::size_t done)
{
    if (!m_enabled)
        return;
    const Clock::time_point now = Clock::now();
    // The final count is drawn even within the interval, as is the first update after clear().
    if (m_shown && now - m_lastDrawn < RedrawInterval && done < m_total)
        return;
    m_lastDrawn = now;
    const std::string line = Render(done, m_total, now - m_start, TerminalWidth(m_terminal));
    std::fprintf(m_terminal, "\r%s\033[K", line.c_str());
    std::fflush(m_terminal);
    m_shown = true;
}

void ProgressLine::clear()
{
    if (!m_shown)
        return;
    std::fputs("\r\033[K", m_terminal);
    std::fflush(m_terminal);
    m_shown = false;
}

} // namespace cli
