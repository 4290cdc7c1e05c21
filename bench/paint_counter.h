// Counts the paints of a widget it filters the events of (the window benchmarks: the first painted cells).
#pragma once

#include <QEvent>
#include <QObject>

namespace bench {

class PaintCounter final : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace bench
