/*
 * Reports a coming shutdown or restart by wrapping logind's PrepareForShutdown signal as a
 * SessionEndMonitor, whose owner polls fd and calls process, inside which onEnd runs.
 */
#include "platform/session/SessionEndMonitor.h"
#include "platform/linux/dbus/SystemBus.h"

namespace velkora::platform {

namespace {

class LogindSessionEndMonitor final : public SessionEndMonitor {
public:
    explicit LogindSessionEndMonitor(std::unique_ptr<linux_bus::LogindManagerSignal> signal)
        : signal_(std::move(signal)) {}
    int fd() const override { return signal_->fd(); }
    void process() override { signal_->process(); }

private:
    std::unique_ptr<linux_bus::LogindManagerSignal> signal_;
};

}  // namespace

Result<std::unique_ptr<SessionEndMonitor>> openSessionEndMonitor(std::function<void(SessionEndEvent)> onEnd,
                                                                 std::optional<std::string> busAddress) {
    auto signal = linux_bus::LogindManagerSignal::open(
        "PrepareForShutdown",
        [onEnd = std::move(onEnd)](bool starting) {
            // logind sends true before the shutdown and false when it is over or called off; only
            // true is passed on. The boolean does not tell a shutdown from a restart, so one kind
            // stands for both.
            if (starting) onEnd(SessionEndEvent{SessionEndEvent::Kind::shutDownOrRestart, linux_bus::kLogindName});
        },
        busAddress);
    if (!signal) return failure(signal.error().message, signal.error().code);
    return std::unique_ptr<SessionEndMonitor>(std::make_unique<LogindSessionEndMonitor>(std::move(signal).value()));
}

}  // namespace velkora::platform
