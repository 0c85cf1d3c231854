/*
 * Asks logind over the system bus to lock this login session, reads whether it is locked, and
 * lists the programs that keep the machine awake. openScreenLocker finds the session's path once
 * and hands it, with the connection, to a LogindScreenLocker, which uses both for its later calls.
 * runningKeepAwakeUtilities stands apart and opens a connection of its own on each call.
 */
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "platform/lock/ScreenLocker.h"
#include "platform/linux/dbus/SystemBus.h"

namespace velkora::platform {

namespace {

using namespace linux_bus;

constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

struct ErrorGuard {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~ErrorGuard() { sd_bus_error_free(&error); }
};
struct MessageGuard {
    sd_bus_message* message = nullptr;
    ~MessageGuard() { sd_bus_message_unref(message); }
};

class LogindScreenLocker final : public ScreenLocker {
public:
    LogindScreenLocker(BusPtr bus, std::string sessionPath) : bus_(std::move(bus)), sessionPath_(std::move(sessionPath)) {}

    // The bus connection is not thread-safe; the privacy shield and every session's lock request share it.
    std::optional<bool> isLocked() override {
        std::lock_guard guard(lock_);
        ErrorGuard e;
        int locked = 0;
        // An unreadable property gives nullopt, which callers must keep apart from false, a
        // session known to be unlocked.
        if (sd_bus_get_property_trivial(bus_.get(), kLogindName, sessionPath_.c_str(), kSessionInterface, "LockedHint", &e.error, 'b', &locked) < 0)
            return std::nullopt;
        return locked != 0;
    }

    // Success means that logind took the request. The hint is set later by the locker itself, so
    // isLocked may still return false right after this.
    Status lock() override {
        std::lock_guard guard(lock_);
        ErrorGuard e;
        MessageGuard reply;
        int r = sd_bus_call_method(bus_.get(), kLogindName, sessionPath_.c_str(), kSessionInterface, "Lock", &e.error, &reply.message, "");
        if (r < 0) return failure(e.error.message ? e.error.message : "could not lock the session", -r);
        return {};
    }

private:
    BusPtr bus_;
    std::string sessionPath_;
    std::mutex lock_;
};

}  // namespace

Result<std::unique_ptr<ScreenLocker>> openScreenLocker() {
    auto bus = openSystemBus();
    if (!bus) return failure(bus.error().message, bus.error().code);
    std::string path = "/org/freedesktop/login1/session/auto";
    {
        // A failed lookup is no error here: path keeps the "auto" object. On success found points
        // into the reply, so it is copied into path before the guards free the reply at the end of
        // this block.
        ErrorGuard e;
        MessageGuard reply;
        const char* found = nullptr;
        if (sd_bus_call_method(bus->get(), kLogindName, kLogindPath, kLogindManager, "GetSessionByPID", &e.error, &reply.message, "u",
                               static_cast<uint32_t>(getpid())) >= 0 &&
            sd_bus_message_read(reply.message, "o", &found) >= 0 && found)
            path = found;
    }
    return std::unique_ptr<ScreenLocker>(new LogindScreenLocker(std::move(bus).value(), path));
}

std::vector<std::string> runningKeepAwakeUtilities() {
    auto bus = openSystemBus();
    if (!bus) return {};
    ErrorGuard e;
    MessageGuard reply;
    if (sd_bus_call_method(bus->get(), kLogindName, kLogindPath, kLogindManager, "ListInhibitors", &e.error, &reply.message, "") < 0) return {};
    std::vector<std::string> names;
    std::set<std::string> seen;
    if (sd_bus_message_enter_container(reply.message, 'a', "(ssssuu)") < 0) return {};
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    uint32_t uid = 0, pid = 0;
    while (sd_bus_message_read(reply.message, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
        std::string w = what ? what : "";
        // logind joins several kinds with colons, so search inside the text: "shutdown:sleep"
        // counts, "shutdown" alone does not.
        bool keepsAwake = w.find("sleep") != std::string::npos || w.find("idle") != std::string::npos;
        // Holds in "delay" mode only postpone sleep for a moment, so they are left out, as are
        // this process's own holds and those without a name.
        if (!keepsAwake || std::string(mode ? mode : "") != "block" || pid == static_cast<uint32_t>(getpid()) || !who || !*who) continue;
        // insert tells whether the name is new, so a program with two holds is listed once, at its
        // first place.
        if (seen.insert(who).second) names.emplace_back(who);
    }
    return names;
}

}  // namespace velkora::platform
