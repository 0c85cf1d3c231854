#pragma once
// Whether a desktop panel shows status-notifier items in this session: the watcher service on the session
// bus and whether a host (a panel) has registered with it. The answer is asked again whenever the
// watcher comes or goes or a host registers or leaves; `onChanged` runs inside `process` when it differs
// from the one before, the first time from `shownAtStart` (what the program found when it started).
#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"
#include "platform/linux/dbus/SystemBus.h"

namespace velkora::platform::linux_bus {

class StatusNotifierHostWatch {
public:
    // `busAddress`: the session bus to use; none: the user's own.
    static Result<std::unique_ptr<StatusNotifierHostWatch>> open(std::function<void(bool shown)> onChanged, bool shownAtStart,
                                                                 const std::optional<std::string>& busAddress = std::nullopt);
    ~StatusNotifierHostWatch();
    StatusNotifierHostWatch(const StatusNotifierHostWatch&) = delete;
    StatusNotifierHostWatch& operator=(const StatusNotifierHostWatch&) = delete;

    int fd() const { return sd_bus_get_fd(bus_.get()); }
    void process();

private:
    StatusNotifierHostWatch(BusPtr bus, std::function<void(bool)> onChanged, bool shown)
        : bus_(std::move(bus)), onChanged_(std::move(onChanged)), shown_(shown) {}
    void ask();
    void answered(bool shown);
    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*);
    static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*);

    BusPtr bus_;
    std::function<void(bool)> onChanged_;
    sd_bus_slot* ownerSlot_ = nullptr;
    sd_bus_slot* hostSlot_ = nullptr;
    sd_bus_slot* question_ = nullptr;
    bool askAgain_ = false;
    bool shown_;
};

}  // namespace velkora::platform::linux_bus
