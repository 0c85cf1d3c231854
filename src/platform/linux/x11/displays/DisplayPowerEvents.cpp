// The screen's power saving as sleep and wake events: a periodic timerfd, each expiry reads the power state.
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/capture/ScreenEvents.h"

namespace velkora::platform {

namespace {

class DisplayPowerEvents final : public ScreenEventSource {
public:
    DisplayPowerEvents(int fd, std::function<void(ScreenEvent)> onEvent, std::shared_ptr<DisplayPower> power)
        : fd_(fd), onEvent_(std::move(onEvent)), power_(std::move(power)), asleep_(power_->displaysAsleep()) {}
    ~DisplayPowerEvents() override { close(fd_); }
    int fd() const override { return fd_; }
    void process() override {
        uint64_t expirations = 0;
        if (read(fd_, &expirations, sizeof expirations) != sizeof expirations) return;
        const bool asleep = power_->displaysAsleep();
        if (asleep == asleep_) return;
        asleep_ = asleep;
        onEvent_(asleep ? ScreenEvent::screensSlept : ScreenEvent::screensWoke);
    }

private:
    int fd_;
    std::function<void(ScreenEvent)> onEvent_;
    std::shared_ptr<DisplayPower> power_;
    bool asleep_;
};

}  // namespace

Result<std::unique_ptr<ScreenEventSource>> openDisplayPowerEvents(std::function<void(ScreenEvent)> onEvent,
                                                                  std::shared_ptr<DisplayPower> power,
                                                                  std::chrono::milliseconds interval) {
    if (!power) return failure("no screen power to watch");
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) return failure(std::string("timerfd_create failed: ") + std::strerror(errno), errno);
    itimerspec period{};
    period.it_interval.tv_sec = interval.count() / 1000;
    period.it_interval.tv_nsec = (interval.count() % 1000) * 1'000'000;
    period.it_value = period.it_interval;
    if (timerfd_settime(fd, 0, &period, nullptr) != 0) {
        const int error = errno;
        close(fd);
        return failure(std::string("timerfd_settime failed: ") + std::strerror(error), error);
    }
    return std::unique_ptr<ScreenEventSource>(new DisplayPowerEvents(fd, std::move(onEvent), std::move(power)));
}

}  // namespace velkora::platform
