#pragma once
// A connection to the system bus (or to a given bus address) with sd-bus.
#include <systemd/sd-bus.h>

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

inline constexpr const char* kLogindName = "org.freedesktop.login1";
inline constexpr const char* kLogindPath = "/org/freedesktop/login1";
inline constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

}  // namespace velkora::platform::linux_bus
