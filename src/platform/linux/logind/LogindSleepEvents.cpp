/*
 * Turns logind's PrepareForSleep signal into screen events behind the ScreenEventSource interface;
 * the owner polls fd and calls process, inside which onEvent runs.
 */
#include "platform/capture/ScreenEvents.h"
#include "platform/linux/dbus/SystemBus.h"

namespace velkora::platform {

namespace {

class LogindSleepEvents final : public ScreenEventSource {
public:
    explicit LogindSleepEvents(std::unique_ptr<linux_bus::LogindManagerSignal> signal) : signal_(std::move(signal)) {}
    int fd() const override { return signal_->fd(); }
    void process() override { signal_->process(); }

private:
    std::unique_ptr<linux_bus::LogindManagerSignal> signal_;
};

}  // namespace

Result<std::unique_ptr<ScreenEventSource>> openLogindSleepEvents(std::function<void(ScreenEvent)> onEvent,
                                                                 std::optional<std::string> busAddress) {
    auto signal = linux_bus::LogindManagerSignal::open(
        "PrepareForSleep",
        [onEvent = std::move(onEvent)](bool sleeping) {
            // logind sends true just before the system sleeps and false after it resumes, so
            // unlike a shutdown both values matter: one sleep gives screensSlept and then
            // screensWoke.
            onEvent(sleeping ? ScreenEvent::screensSlept : ScreenEvent::screensWoke);
        },
        busAddress);
    if (!signal) return failure(signal.error().message, signal.error().code);
    return std::unique_ptr<ScreenEventSource>(std::make_unique<LogindSleepEvents>(std::move(signal).value()));
}

}  // namespace velkora::platform
