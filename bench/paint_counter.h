// Counts the paints of a widget it filters the events of, each with when it came on `clock` (the window benchmarks:
// the first painted cells).
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <vector>

namespace bench {

class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(const QElapsedTimer& clock) : m_clock(clock) {}

    int paints = 0;
    std::vector<qint64> paintedAt; // nanoseconds on the clock

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            paintedAt.push_back(m_clock.nsecsElapsed());
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
};

} // namespace bench
