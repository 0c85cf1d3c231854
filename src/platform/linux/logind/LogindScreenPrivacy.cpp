/*
 * Reads the lock state of the caller's login session from logind on demand. read takes the mutex,
 * gets a connection from connectLocked and asks for "Active" and then, if the session is active,
 * for "LockedHint"; current is the same read without the cause. The connection is kept between
 * reads and replaced once it is found closed.
 */
#include "platform/linux/logind/LogindScreenPrivacy.h"

#include <systemd/sd-bus.h>

#include <optional>

namespace velkora {
namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/auto";  // the caller's own session
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr uint64_t kCallTimeoutMicroseconds = 2'000'000;  // a hung logind reads as unknown, not as a stall

std::optional<bool> readBoolean(sd_bus* bus, const char* property) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int value = 0;
    int r = sd_bus_get_property_trivial(bus, kService, kSessionPath, kSessionInterface, property, &error, 'b', &value);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return value != 0;
}

}  // namespace

LogindScreenPrivacy::LogindScreenPrivacy(std::string busAddress) : busAddress_(std::move(busAddress)) {}

LogindScreenPrivacy::~LogindScreenPrivacy() { sd_bus_flush_close_unref(bus_); }

// The caller must hold mutex_, since this may replace bus_. After a failure bus_ is null, so the
// next read tries to connect again.
sd_bus* LogindScreenPrivacy::connectLocked() {
    if (bus_ && sd_bus_is_open(bus_) > 0) return bus_;
    // The call returns null, so bus_ does not point at a freed connection if connecting fails
    // below.
    bus_ = sd_bus_flush_close_unref(bus_);
    sd_bus* bus = nullptr;
    int r;
    if (busAddress_.empty()) {
        r = sd_bus_open_system(&bus);
    } else {
        r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, busAddress_.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
    }
    if (r < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
    bus_ = bus;
    return bus_;
}

ScreenPrivacy LogindScreenPrivacy::current() { return read().state; }

ScreenPrivacyReading LogindScreenPrivacy::read() {
    std::lock_guard lock(mutex_);
    sd_bus* bus = connectLocked();
    if (!bus) return {ScreenPrivacy::unknown, LockStateGap::systemBus};
    auto active = readBoolean(bus, "Active");
    if (!active) return {ScreenPrivacy::unknown, LockStateGap::loginSession};
    // Decided before the hint is read: a session in the background is switchedOut even if it is
    // also locked.
    if (!*active) return {ScreenPrivacy::switchedOut, std::nullopt};
    // Unlike "Active", a hint that cannot be read does not make the state unknown; it counts as
    // not locked.
    const bool locked = readBoolean(bus, "LockedHint").value_or(false);
    return {locked ? ScreenPrivacy::locked : ScreenPrivacy::unlocked, std::nullopt};
}

std::unique_ptr<ScreenPrivacyReader> makeSystemScreenPrivacyReader() { return std::make_unique<LogindScreenPrivacy>(); }

}  // namespace velkora
