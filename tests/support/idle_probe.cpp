// SPDX-License-Identifier: MIT
#include "idle_probe.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

namespace {

void IdleUntil(QTimer& end, int ms)
{
    QEventLoop loop;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    end.start(ms);
    loop.exec();
}

// Both filters go with the counter.
class WakeupCounter : public QObject, public QAbstractNativeEventFilter {
public:
    explicit WakeupCounter(const QObject& end) : end_(end)
    {
        QCoreApplication::instance()->installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    WakeupCounter(const WakeupCounter&) = delete;
    WakeupCounter& operator=(const WakeupCounter&) = delete;

    [[nodiscard]] Wakeups counted() const { return counted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Timer || watched == &end_)
            return false;
        ++counted_.timers;
        counted_.timerNames += QLatin1Char(' ') + QLatin1String(watched->metaObject()->className());
        if (const auto* timer = qobject_cast<const QTimer*>(watched))
            counted_.timerNames += QStringLiteral("/%1ms").arg(timer->interval());
        return false;
    }
    bool nativeEventFilter(const QByteArray& /*eventType*/, void* /*message*/, qintptr* /*result*/) override
    {
        ++counted_.events;
        return false;
    }

private:
    const QObject& end_;
    Wakeups counted_;
};

// Ends the wait at the first paint of a widget after it started.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QEventLoop& loop) : loop_(loop) { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            loop_.quit();
        return false;
    }

private:
    QEventLoop& loop_;
};

// Longer than any show takes.
constexpr int kPaintWaitMs = 10000;

// Runs the loop until something quits it, or for kPaintWaitMs at most. The
// bound is a timer of its own, which goes with it: a single shot of Qt's
// would fire at its time all the same.
void ExecBounded(QEventLoop& loop)
{
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(kPaintWaitMs);
    loop.exec();
}

} // namespace

void IdleAfterPaint(int ms)
{
    {
        QEventLoop loop;
        const PaintWatch watch(loop);
        ExecBounded(loop);
    }
    IdleFor(ms);
}

void IdleAfterHide(const QWindow& window, int ms)
{
    if (window.isVisible()) {
        QEventLoop loop;
        QObject::connect(&window, &QWindow::visibleChanged, &loop, [&loop](bool visible) {
            if (!visible)
                loop.quit();
        });
        ExecBounded(loop);
    }
    IdleFor(ms);
}

void IdleFor(int ms)
{
    QTimer end;
    IdleUntil(end, ms);
}

Wakeups WakeupsDuring(int ms)
{
    QTimer end;
    const WakeupCounter counter(end);
    IdleUntil(end, ms);
    return counter.counted();
}
