/*
 * Follows the lock state of the caller's login session through logind's signals. open finds the
 * session's real object path, registers three matches and then reads the starting state. Later,
 * process dispatches each PropertiesChanged to onMessage, which works out the new values and gives
 * them to apply, the one place that stores them after open and calls onChange_. Lock and Unlock go
 * to onLockSignal instead, which leaves the stored state alone.
 */
#include "platform/linux/logind/LogindSessionWatch.h"

#include <cstdlib>
#include <cstring>

namespace velkora {
namespace {

using platform::linux_bus::kLogindName;
constexpr const char* kSessionRoot = "/org/freedesktop/login1/session";
constexpr const char* kOwnSession = "/org/freedesktop/login1/session/auto";
constexpr const char* kWatchedSessionInterface = "org.freedesktop.login1.Session";
constexpr uint64_t kReadTimeoutMicroseconds = 2'000'000;

std::optional<bool> readBoolean(sd_bus* bus, const std::string& path, const char* property) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd-bus stores a D-Bus boolean as an int, so a bool would be too small for it.
    int value = 0;
    int r = sd_bus_get_property_trivial(bus, kLogindName, path.c_str(), kWatchedSessionInterface, property, &error, 'b', &value);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return value != 0;
}

bool isWatched(const char* property) {
    return std::strcmp(property, "Active") == 0 || std::strcmp(property, "LockedHint") == 0;
}

}  // namespace

Result<std::unique_ptr<LogindSessionWatch>> LogindSessionWatch::open(std::function<void(ScreenPrivacy)> onChange,
                                                                    const std::optional<std::string>& busAddress,
                                                                    std::function<void(ScreenLockNotice)> onNotice) {
    auto bus = platform::linux_bus::openSystemBus(busAddress);
    if (!bus) return failure(bus.error().message, bus.error().code);
    sd_bus* raw = bus.value().get();
    sd_bus_set_method_call_timeout(raw, kReadTimeoutMicroseconds);
    // Signals name the session by its own object path, never by "auto": find it from the session's id.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* id = nullptr;
    int r = sd_bus_get_property_string(raw, kLogindName, kOwnSession, kWatchedSessionInterface, "Id", &error, &id);
    // Copied first, because sd_bus_error_free releases the text.
    std::string message = error.message ? error.message : "no answer";
    sd_bus_error_free(&error);
    if (r < 0) return failure("logind knows no session of this program: " + message, -r);
    char* encoded = nullptr;
    // Escapes what an object path element may not hold, including a leading digit: id "3" gives
    // ".../session/_33" and "c1" gives ".../session/c1".
    r = sd_bus_path_encode(kSessionRoot, id, &encoded);
    std::free(id);
    if (r < 0) return failure("bad logind session id", -r);
    std::string path(encoded);
    std::free(encoded);

    // From here the watch owns the connection, and its address is the userdata of the matches, so
    // it must not move. A failure below destroys it along with the matches made so far.
    std::unique_ptr<LogindSessionWatch> watch(new LogindSessionWatch(std::move(bus).value(), path, std::move(onChange)));
    r = sd_bus_match_signal(watch->bus_.get(), &watch->slot_, kLogindName, path.c_str(), "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", &LogindSessionWatch::onMessage, watch.get());
    if (r < 0) return failure("could not watch the logind session", -r);
    watch->onNotice_ = std::move(onNotice);
    for (auto [member, slot] : {std::pair{"Lock", &watch->lockSlot_}, std::pair{"Unlock", &watch->unlockSlot_}}) {
        r = sd_bus_match_signal(watch->bus_.get(), slot, kLogindName, path.c_str(), kWatchedSessionInterface, member,
                                &LogindSessionWatch::onLockSignal, watch.get());
        if (r < 0) return failure("could not watch the logind session's lock signals", -r);
    }
    // Read after the match is in place, so a change in between is heard rather than lost.
    watch->active_ = readBoolean(watch->bus_.get(), path, "Active");
    // Messages that arrive during these calls are queued, and their callbacks run only in process,
    // so onChange is not called for the starting state.
    watch->locked_ = readBoolean(watch->bus_.get(), path, "LockedHint").value_or(false);
    sd_bus_flush(watch->bus_.get());
    return watch;
}

// The slots go first, while bus_ and the callbacks still exist; bus_ closes the connection after
// this body.
LogindSessionWatch::~LogindSessionWatch() {
    sd_bus_slot_unref(slot_);
    sd_bus_slot_unref(lockSlot_);
    sd_bus_slot_unref(unlockSlot_);
}

void LogindSessionWatch::process() {
    while (sd_bus_process(bus_.get(), nullptr) > 0) {
    }
}

// "Active" outranks the hint: a session that is both inactive and locked is switchedOut.
ScreenPrivacy LogindSessionWatch::current() const {
    if (!active_) return ScreenPrivacy::unknown;
    if (!*active_) return ScreenPrivacy::switchedOut;
    return locked_ ? ScreenPrivacy::locked : ScreenPrivacy::unlocked;
}

// Reads the signal's three parts in order: interface name, changed values, names without values.
// It works on copies, so a message that breaks off in the changed values alters nothing. A return
// of 0 lets sd-bus go on to other handlers.
int LogindSessionWatch::onMessage(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* watch = static_cast<LogindSessionWatch*>(userdata);
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0 || std::strcmp(interface, kWatchedSessionInterface) != 0) return 0;
    // Start from the stored values, since a signal may name just one property: with active true, a
    // lone LockedHint true gives locked.
    std::optional<bool> active = watch->active_;
    bool locked = watch->locked_;
    bool touched = false;
    bool stale = false;  // named without a value: read it afresh
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0) return 0;
        if (!isWatched(name)) {
            // The value must be consumed even when it is of no interest, or the container could
            // not be exited.
            if (sd_bus_message_skip(message, "v") < 0) return 0;
        } else {
            int value = 0;
            if (sd_bus_message_read(message, "v", "b", &value) < 0) return 0;
            touched = true;
            if (std::strcmp(name, "Active") == 0) active = value != 0;
            else locked = value != 0;
        }
        if (sd_bus_message_exit_container(message) < 0) return 0;
    }
    if (sd_bus_message_exit_container(message) < 0) return 0;
    char** invalidated = nullptr;
    if (sd_bus_message_read_strv(message, &invalidated) >= 0 && invalidated) {
        for (char** name = invalidated; *name; ++name) stale = stale || isWatched(*name);
        // sd_bus_message_read_strv allocates the array and each string, and the caller frees both.
        for (char** name = invalidated; *name; ++name) std::free(*name);
        std::free(invalidated);
    }
    if (stale) {
        // Both are read again, replacing values from this same message. The calls block inside
        // process, each for at most the read timeout.
        active = readBoolean(watch->bus_.get(), watch->path_, "Active");
        locked = readBoolean(watch->bus_.get(), watch->path_, "LockedHint").value_or(false);
        touched = true;
    }
    if (touched) watch->apply(active, locked);
    return 0;
}

int LogindSessionWatch::onLockSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* watch = static_cast<LogindSessionWatch*>(userdata);
    const bool locking = std::strcmp(sd_bus_message_get_member(message), "Lock") == 0;
    // locked_ stays as it is: the signal is a request, and current changes only once the hint
    // does.
    if (watch->onNotice_) watch->onNotice_(locking ? ScreenLockNotice::locked : ScreenLockNotice::unlocked);
    return 0;
}

// Compares the derived states, not the raw values. If the hint turns true while the session is
// inactive, both states are switchedOut and nothing is reported; when the session becomes active
// again, onChange_ gets locked. The fields are stored before the callback, so current agrees with
// its argument there.
void LogindSessionWatch::apply(std::optional<bool> active, bool locked) {
    ScreenPrivacy before = current();
    active_ = active;
    locked_ = locked;
    ScreenPrivacy now = current();
    if (now != before && onChange_) onChange_(now);
}

}  // namespace velkora
