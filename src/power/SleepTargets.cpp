/*
 * Asks systemd for the unit-file state of each sleep target and folds the answers into yes, no or
 * unknown.
 */
#include "power/SleepTargets.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "platform/linux/dbus/SystemBus.h"

namespace velkora {

std::optional<bool> SystemdSleepTargetsReader::readSleepDisabled() {
    auto bus = platform::linux_bus::openSystemBus(busAddress_);
    if (!bus) return std::nullopt;
    size_t masked = 0;
    for (const char* target : kSleepTargets) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus.value().get(), "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                   "org.freedesktop.systemd1.Manager", "GetUnitFileState", &error, &reply, "s", target);
        sd_bus_error_free(&error);
        const char* state = nullptr;
        if (r >= 0) r = sd_bus_message_read(reply, "s", &state);
        // "masked" or "masked-runtime" (until the next boot): either way the target cannot start now.
        const bool isMasked = r >= 0 && state && std::strncmp(state, "masked", 6) == 0;
        // `state` points into the reply, so it is compared before the reply is released.
        sd_bus_message_unref(reply);
        // One failed query makes the whole answer unknown, even after three masked targets,
        // because the fourth could still let the machine sleep.
        if (r < 0) return std::nullopt;
        if (isMasked) ++masked;
    }
    if (masked == kSleepTargets.size()) return true;
    if (masked == 0) return false;
    return std::nullopt;
}

}  // namespace velkora
