/*
 * Runs tasks through queued calls and single-shot timers bound to context_, so they execute on its
 * thread. A posted task is queued even when the caller is already on that thread, so it does not
 * run inside post.
 */
#include "views/qt/QtMainScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>

namespace velkora {

namespace {
struct QtTimer final : TimerToken {
    std::atomic<bool> cancelled{false};
    // The Qt timer is not stopped: it still fires, sees the flag and skips the task. The flag is
    // atomic since the token may be cancelled on another thread.
    void cancel() override { cancelled = true; }
};
}  // namespace

void QtMainScheduler::post(Task task) {
    QMetaObject::invokeMethod(context_, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

// From another thread the delay starts only when the queued arming runs on the GUI thread.
Timer QtMainScheduler::schedule(Duration after, Task task) {
    auto timer = std::make_shared<QtTimer>();
    auto arm = [context = context_, timer, after, task = std::move(task)]() mutable {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(after);
        // The cast truncates: 400 microseconds would become 0 and fire without any delay, so it is
        // raised to 1 ms.
        if (after > Duration::zero() && ms.count() == 0) ms = std::chrono::milliseconds(1);
        QTimer::singleShot(ms, Qt::PreciseTimer, context, [timer, task = std::move(task)] {
            if (!timer->cancelled) task();
        });
    };
    // Timers belong to the GUI thread: arm there.
    if (isCurrent()) arm();
    else QMetaObject::invokeMethod(context_, std::move(arm), Qt::QueuedConnection);
    return timer;
}

bool QtMainScheduler::isCurrent() const { return QThread::currentThread() == context_->thread(); }

}  // namespace velkora
