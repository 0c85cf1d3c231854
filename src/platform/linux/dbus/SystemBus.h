#pragma once
// A connection to the system or the session bus (or to a given bus address) with sd-bus.
#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"

namespace velkora::platform::linux_bus {

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusCloser>;

Result<BusPtr> openSystemBus(const std::optional<std::string>& address = std::nullopt);
// The user's session bus (or the bus at `address`).
Result<BusPtr> openSessionBus(const std::optional<std::string>& address = std::nullopt);

inline constexpr const char* kLogindName = "org.freedesktop.login1";
inline constexpr const char* kLogindPath = "/org/freedesktop/login1";
inline constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

// One signal of logind's manager that carries one boolean (PrepareForShutdown, PrepareForSleep), heard
// only as logind's own connection sends it: the bus daemon routes the match by logind's name. `onSignal`
// runs inside `process`, which reads what waits once `fd` is readable.
class LogindManagerSignal {
public:
    static Result<std::unique_ptr<LogindManagerSignal>> open(const char* member, std::function<void(bool)> onSignal,
                                                             const std::optional<std::string>& busAddress);
    ~LogindManagerSignal();
    LogindManagerSignal(const LogindManagerSignal&) = delete;
    LogindManagerSignal& operator=(const LogindManagerSignal&) = delete;

    int fd() const { return sd_bus_get_fd(bus_.get()); }
    void process();

private:
    LogindManagerSignal(BusPtr bus, std::function<void(bool)> onSignal)
        : bus_(std::move(bus)), onSignal_(std::move(onSignal)) {}
    static int onMessage(sd_bus_message* message, void* userdata, sd_bus_error*);

    BusPtr bus_;
    std::function<void(bool)> onSignal_;
    sd_bus_slot* slot_ = nullptr;
};

}  // namespace velkora::platform::linux_bus
