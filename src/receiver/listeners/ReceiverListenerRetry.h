#pragma once
// What a receiver listener does when it cannot listen on its port: records the port's failure (in use
// by another process, or another reason) and tries again 1.0 s later, once however often it failed
// meanwhile, until it listens; then the failure is cleared. Cancelled for good when the listener
// retires. Receiver queue only.
#include <cerrno>
#include <functional>
#include <memory>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "receiver/listeners/ReceiverPortHealth.h"

namespace velkora {

class ReceiverListenerRetry {
public:
    static constexpr Duration kDelay = std::chrono::seconds(1);

    ReceiverListenerRetry(Scheduler& queue, std::shared_ptr<ReceiverPortHealth> ports, uint16_t port)
        : queue_(queue), ports_(std::move(ports)), port_(port) {}
    ~ReceiverListenerRetry() { cancel(); }

    void failed(const Error& error, std::function<void()> again) {
        ports_->setFailure(port_, ReceiverPortFailure{port_, error.code == EADDRINUSE});
        if (timer_ || cancelled_) return;
        timer_ = queue_.schedule(kDelay, [this, alive = std::weak_ptr<int>(alive_), again = std::move(again)] {
            if (!alive.lock()) return;
            timer_.reset();
            again();
        });
    }
    void ready() { ports_->setFailure(port_, std::nullopt); }
    void cancel() {
        cancelled_ = true;
        if (timer_) timer_->cancel();
        timer_.reset();
    }

private:
    Scheduler& queue_;
    std::shared_ptr<ReceiverPortHealth> ports_;
    uint16_t port_;
    Timer timer_;
    bool cancelled_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velkora
