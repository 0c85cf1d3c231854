#include "platform/linux/LogindSleepInhibitors.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/Log.h"
#include "platform/linux/SystemBus.h"

namespace velkora {

std::shared_ptr<void> LogindSleepInhibitors::hold(What what, const std::string& why) {
    using namespace platform::linux_bus;
    auto bus = openSystemBus(busAddress_);
    if (!bus) return nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* kind = what == What::idle ? "idle" : "sleep";
    int r = sd_bus_call_method(bus->get(), kLogindName, kLogindPath, kLogindManager, "Inhibit", &error, &reply, "ssss",
                               kind, "Velkora", why.c_str(), "block");
    int held = -1;
    if (r >= 0) {
        int fd = -1;
        // The descriptor belongs to the reply: keep a copy of our own.
        if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) held = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    } else {
        log(std::string("wakeDebug: ") + kind + " inhibitor refused: " + (error.message ? error.message : "unknown error"));
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (held < 0) return nullptr;
    return std::shared_ptr<void>(new int(held), [](void* handle) {
        close(*static_cast<int*>(handle));
        delete static_cast<int*>(handle);
    });
}

}  // namespace velkora
