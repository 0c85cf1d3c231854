/*
 * Keeps the machine from idling or sleeping by holding a descriptor from logind.
 * takeLogindInhibitor makes the call on a connection of its own, and hold wraps the resulting
 * descriptor in a shared handle. The hold ends when that descriptor is closed, not when the
 * connection is.
 */
#include "platform/linux/logind/LogindSleepInhibitors.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/Log.h"
#include "platform/linux/dbus/SystemBus.h"

namespace velkora {

Result<int> takeLogindInhibitor(const std::string& what, const std::string& why,
                                const std::optional<std::string>& busAddress) {
    using namespace platform::linux_bus;
    auto bus = openSystemBus(busAddress);
    if (!bus) return failure("the system bus is not reachable");
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus->get(), kLogindName, kLogindPath, kLogindManager, "Inhibit", &error, &reply, "ssss",
                               what.c_str(), "Velkora", why.c_str(), "block");
    int held = -1;
    std::string refusal;
    if (r >= 0) {
        int fd = -1;
        // The descriptor belongs to the reply: keep a copy of our own.
        if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) held = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (held < 0) refusal = "logind's answer carried no descriptor";
    } else {
        refusal = error.message ? error.message : "unknown error";
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (held < 0) return failure(refusal);
    return held;
}

std::shared_ptr<void> LogindSleepInhibitors::hold(What what, const std::string& why) {
    const char* kind = what == What::idle ? "idle" : "sleep";
    auto held = takeLogindInhibitor(kind, why, busAddress_);
    if (!held) {
        log(std::string("wakeDebug: ") + kind + " inhibitor refused: " + held.error().message);
        return nullptr;
    }
    // The last copy of the pointer closes the descriptor and so ends the hold. Each call to hold
    // has its own descriptor, so two holds end independently.
    return std::shared_ptr<void>(new int(held.value()), [](void* handle) {
        close(*static_cast<int*>(handle));
        delete static_cast<int*>(handle);
    });
}

}  // namespace velkora
