#pragma once
// A call made on the next turn of the event loop, once however often it is asked for before then, and
// never after its owner is gone. Main thread only.
#include <QTimer>
#include <functional>
#include <memory>

namespace velkora {

class QueuedCall {
public:
    // `context` runs the call; this goes with it or before it.
    QueuedCall(QObject* context, std::function<void()> call) : context_(context), call_(std::move(call)) {}

    void request() {
        if (*queued_) return;
        *queued_ = true;
        std::weak_ptr<bool> queued = queued_;
        QTimer::singleShot(0, context_, [this, queued] {
            if (queued.expired()) return;
            *queued.lock() = false;
            call_();
        });
    }

private:
    QObject* context_;
    std::function<void()> call_;
    std::shared_ptr<bool> queued_ = std::make_shared<bool>(false);
};

}  // namespace velkora
