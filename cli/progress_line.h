#pragma once
// A one-line progress bar on a terminal: count, rate and time left, redrawn in place and wiped at the end.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace cli {

class ProgressLine
{
public:
    using Clock = std::chrono::steady_clock;

    // Draws nothing at all unless `enabled`.
    ProgressLine(std::FILE* terminal, std::size_t total, bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Redraws with `done` files finished, at most ten times a second.
    void update(std::size_t done);
    // Wipes the line, so that another message can be printed on the terminal; the next update draws it again.
    void clear();

    // The text of the line, without the carriage return (exposed for tests).
    static std::string Render(std::size_t done, std::size_t total, Clock::duration elapsed, std::size_t width);

private:
    std::FILE* m_terminal;
    std::size_t m_total;
    bool m_enabled;
    bool m_shown = false;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastDrawn{};
};

// True when a progress line is worth showing: more than a handful of files and the stream is a terminal.
bool WantsProgressLine(std::FILE* stream, std::size_t files);

} // namespace cli
