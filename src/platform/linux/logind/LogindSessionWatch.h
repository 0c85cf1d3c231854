#pragma once
// Watches this login session at logind: one PropertiesChanged match on the session's own object, heard
// only as logind's connection sends it. Each change of "Active" or "LockedHint" reports the session's
// state: switchedOut when not active, locked when the hint is set, unlocked otherwise. The session's "Lock"
// and "Unlock" signals, which come before the locker sets the hint, go to `onNotice`. Both run inside
// `process`, which reads what waits once `fd` is readable.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"
#include "platform/session/LoginSessionEvents.h"
#include "platform/session/ScreenPrivacy.h"
#include "platform/linux/dbus/SystemBus.h"

namespace velkora {

class LogindSessionWatch {
public:
    // Finds the caller's session (its "Id" at logind's session/auto object) on the system bus, or on
    // `busAddress` for tests, and starts watching it.
    static Result<std::unique_ptr<LogindSessionWatch>> open(std::function<void(ScreenPrivacy)> onChange,
                                                            const std::optional<std::string>& busAddress = std::nullopt,
                                                            std::function<void(ScreenLockNotice)> onNotice = nullptr);
    ~LogindSessionWatch();
    LogindSessionWatch(const LogindSessionWatch&) = delete;
    LogindSessionWatch& operator=(const LogindSessionWatch&) = delete;

    int fd() const { return sd_bus_get_fd(bus_.get()); }
    void process();
    // The state as last heard (read once when the watch opened).
    ScreenPrivacy current() const;
    const std::string& sessionPath() const { return path_; }

private:
    LogindSessionWatch(platform::linux_bus::BusPtr bus, std::string path, std::function<void(ScreenPrivacy)> onChange)
        : bus_(std::move(bus)), path_(std::move(path)), onChange_(std::move(onChange)) {}
    static int onMessage(sd_bus_message* message, void* userdata, sd_bus_error*);
    static int onLockSignal(sd_bus_message* message, void* userdata, sd_bus_error*);
    void apply(std::optional<bool> active, bool locked);

    platform::linux_bus::BusPtr bus_;
    std::string path_;
    std::function<void(ScreenPrivacy)> onChange_;
    std::function<void(ScreenLockNotice)> onNotice_;
    sd_bus_slot* slot_ = nullptr;
    sd_bus_slot* lockSlot_ = nullptr;
    sd_bus_slot* unlockSlot_ = nullptr;
    std::optional<bool> active_;
    bool locked_ = false;
};

}  // namespace velkora
