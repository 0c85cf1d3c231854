/*
 * Answers questions about displays, capture sources and permissions from what the compositor says
 * at that moment, and applies new arrangements of the program's own monitors. Display queries each
 * read a fresh `MutterDisplayState`, so two calls in a row may see different desktops. Listing and
 * watching for changes run on one serial queue, with the watch's state in a shared `Core` that
 * posted tasks keep alive. A transaction works instead on the one state read when it began,
 * gathers changes by connector and sends them together in `complete`.
 */
#include "platform/linux/mutter/MutterDesktop.h"

#include <atomic>
#include <cerrno>
#include <cmath>

#include "foundation/Executor.h"
#include "foundation/Log.h"
#include "platform/linux/mutter/MutterBus.h"
#include "platform/linux/mutter/MutterDisplayState.h"
#include "platform/linux/mutter/MutterMonitorsConfig.h"
#include "platform/linux/mutter/MutterVirtualMonitors.h"
#include "platform/linux/dbus/BusWatch.h"
#include "platform/linux/dbus/SystemBus.h"

namespace velkora {

// Every failure counts as "not owned": without a bus, a successful call or a readable answer, the
// result is false.
bool sessionBusNameOwned(const char* name) {
    auto bus = platform::linux_bus::openSessionBus();
    if (!bus) return false;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // An int, not a bool: sd-bus writes a D-Bus boolean as an int and would write past a smaller
    // variable.
    int owned = 0;
    if (sd_bus_call_method(bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", name) >= 0)
        sd_bus_message_read(reply, "b", &owned);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return owned > 0;
}

// What the queue's tasks share with the source. The queue is held weakly, since a waiting task
// holds the `Core` and a strong pointer back would tie the two together. The signal match and the
// bus watch keep its raw address, so both must end no later than it does.
struct MutterShareableContent::Core : std::enable_shared_from_this<Core> {
    std::weak_ptr<SerialQueue> queue;
    platform::linux_bus::BusPtr watchBus;
    sd_bus_slot* changed = nullptr;
    std::function<void()> onReconfigured;
    std::unique_ptr<BusWatch> busWatch;  // wakes when the compositor's bus has something for us
    // Atomic because `stop` sets it on the caller's thread while `processed` reads it from the bus
    // watch.
    std::atomic<bool> stopped{false};
    bool pending = false;

    ~Core() {
        busWatch.reset();  // before the slot and the bus it drives
        sd_bus_slot_unref(changed);
    }

    // Called after each reading of the bus. The signal handler only raises `pending`, so several
    // MonitorsChanged signals read together give one report, and a reading without any gives none.
    void processed() {
        if (stopped) return;
        if (pending && onReconfigured) onReconfigured();
        pending = false;
    }
};

MutterShareableContent::MutterShareableContent()
    : queue_(std::make_shared<SerialQueue>("content.mutter")), core_(std::make_shared<Core>()) {
    core_->queue = queue_;
}

MutterShareableContent::~MutterShareableContent() { stop(); }

void MutterShareableContent::list(std::function<void(Result<ShareableContentSnapshot>)> done) {
    // The blocking bus call is kept off the caller's thread, and `done` runs on the queue. The
    // task does not capture `this`, so it does not depend on the source still being there.
    queue_->post([done = std::move(done)] {
        auto state = MutterDisplayState::readFromSessionBus();
        if (!state) return done(unexpected(state.error()));
        ShareableContentSnapshot snapshot;
        snapshot.displays = state->descriptions();
        done(std::move(snapshot));
    });
}

void MutterShareableContent::watch(std::function<void()> onReconfigured) {
    queue_->post([core = core_, onReconfigured = std::move(onReconfigured)]() mutable {
        core->onReconfigured = std::move(onReconfigured);
        // A later `watch` only replaces the callback and keeps the existing match. If the bus
        // could not be opened, `watchBus` is still empty and the next `watch` tries again.
        if (core->watchBus) return;
        auto bus = platform::linux_bus::openSessionBus();
        if (!bus) return;
        core->watchBus = std::move(*bus);
        sd_bus_match_signal(
            core->watchBus.get(), &core->changed, mutter::kDisplayConfigName, mutter::kDisplayConfigPath,
            mutter::kDisplayConfigName, "MonitorsChanged",
            [](sd_bus_message*, void* data, sd_bus_error*) {
                static_cast<Core*>(data)->pending = true;
                return 0;
            },
            core.get());
        // The callback takes a raw pointer because `Core` owns the watch: a shared one would be a
        // cycle that keeps both alive.
        if (auto q = core->queue.lock())
            core->busWatch = BusWatch::start(*q, core->watchBus.get(), [core = core.get()] { core->processed(); });
    });
}

void MutterShareableContent::stop() {
    // `exchange` lets only the first call through, so the destructor may call this again after an
    // explicit `stop`.
    if (core_->stopped.exchange(true)) return;
    // Posted because `watch` sets these members on the queue; the captured pointer keeps the
    // `Core` until the task has run.
    queue_->post([core = core_] {
        core->busWatch.reset();
        core->onReconfigured = nullptr;
    });
}

// Only monitors that a logical monitor shows in a current mode, whereas `onlineDisplays` also
// lists those switched off. In both, a failed read looks the same as no displays.
std::vector<DisplayID> MutterDisplayConfiguration::activeDisplays() {
    std::vector<DisplayID> ids;
    if (auto state = MutterDisplayState::readFromSessionBus())
        for (const auto& d : state->descriptions()) ids.push_back(d.displayID);
    return ids;
}

std::vector<DisplayID> MutterDisplayConfiguration::onlineDisplays() {
    std::vector<DisplayID> ids;
    if (auto state = MutterDisplayState::readFromSessionBus())
        for (const auto& m : state->monitors) ids.push_back(mutterDisplayID(m.connector));
    return ids;
}

DisplayID MutterDisplayConfiguration::mainDisplay() {
    auto state = MutterDisplayState::readFromSessionBus();
    // 0 can stand for "none" because `mutterDisplayID` never gives it.
    if (!state) return 0;
    auto main = mainOrFirstDisplay(state->descriptions());
    return main ? main->displayID : 0;
}

// Filled in two stages: a listed monitor is online and has a name, and only one that is shown is
// also active, with bounds and a mode. An unlisted display keeps the defaults.
DisplayFacts MutterDisplayConfiguration::facts(DisplayID display) {
    DisplayFacts facts;
    auto state = MutterDisplayState::readFromSessionBus();
    if (!state) return facts;
    const MutterMonitor* monitor = state->monitor(display);
    if (!monitor) return facts;
    facts.isOnline = true;
    facts.isBuiltin = monitor->builtin;
    facts.name = monitor->displayName;
    for (const auto& d : state->descriptions()) {
        if (d.displayID != display) continue;
        facts.isActive = true;
        facts.isMain = d.primary;
        // These bounds are relative to the main display and follow rotation, while the mode below
        // does not: a 1920x1080 monitor turned by 90 degrees has bounds of 1080x1920 and a mode of
        // 1920x1080.
        facts.bounds = DisplayRect{double(d.bounds.x), double(d.bounds.y), double(d.bounds.width), double(d.bounds.height)};
    }
    if (const MutterMode* mode = monitor->currentMode(); mode && facts.isActive)
        facts.mode = DisplayMode{0, mode->width, mode->height, mode->refreshRate};
    return facts;
}

std::vector<DisplayMode> MutterDisplayConfiguration::modes(DisplayID display) {
    std::vector<DisplayMode> modes;
    auto state = MutterDisplayState::readFromSessionBus();
    if (!state) return modes;
    if (const MutterMonitor* monitor = state->monitor(display))
        for (const auto& mode : monitor->modes) modes.push_back(DisplayMode{0, mode.width, mode.height, mode.refreshRate});
    return modes;
}

namespace {

// Calls made before `complete` only gather changes in `arrangement_`; the compositor hears nothing
// until then. Results are 0 or a positive errno value.
class MutterDisplayTransaction final : public DisplayConfigurationTransaction {
public:
    MutterDisplayTransaction(MutterDisplayState state, std::shared_ptr<MutterVirtualStreams> ours)
        : state_(std::move(state)), ours_(std::move(ours)) {}

    int configureOrigin(DisplayID display, int32_t x, int32_t y) override {
        auto connector = ourConnector(display);
        if (!connector) return connector.error().code;
        // Keyed by connector, so a second call for the same display replaces the first.
        arrangement_.origins[*connector] = MutterPlace{x, y};
        return 0;
    }

    int configureMode(DisplayID display, const DisplayMode& mode) override {
        auto connector = ourConnector(display);
        if (!connector) return connector.error().code;
        arrangement_.modes[*connector] = MutterModeRequest{mode.width, mode.height, mode.refreshRate};
        return 0;
    }

    int configureMirror(DisplayID display, DisplayID of) override {
        // Each of the program's monitors is a logical monitor of its own: never a copy of another.
        if (of != 0) return ENOTSUP;
        // Not mirroring is already the case, so nothing is recorded, but a display that is
        // unlisted or not the program's still gets its error.
        auto connector = ourConnector(display);
        return connector ? 0 : connector.error().code;
    }

    int complete(DisplayConfigureOption) override {
        if (arrangement_.origins.empty() && arrangement_.modes.empty()) return 0;
        // Worked out before the bus is opened, so an arrangement that cannot be made sends
        // nothing.
        auto logical = arrangedMonitors(state_, arrangement_);
        if (!logical) return logError(logical.error().message, logical.error().code);
        auto bus = platform::linux_bus::openSessionBus();
        if (!bus) return logError(bus.error().message, bus.error().code);
        sd_bus_message* call = nullptr;
        int r = sd_bus_message_new_method_call(bus->get(), &call, mutter::kDisplayConfigName, mutter::kDisplayConfigPath,
                                               mutter::kDisplayConfigName, "ApplyMonitorsConfig");
        // `r` carries the first failure past the remaining steps. The serial is that of the state
        // read in `beginConfiguration`; the compositor refuses one that is out of date, so a
        // layout worked out on old facts is not applied.
        if (r >= 0) r = appendTemporaryMonitorsConfig(call, state_.serial, *logical);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (r >= 0) r = sd_bus_call(bus->get(), call, 0, &error, nullptr);
        sd_bus_message_unref(call);
        if (r < 0) {
            const std::string message = mutter::callError("ApplyMonitorsConfig", r, error);
            sd_bus_error_free(&error);
            return logError(message, -r);
        }
        // Cleared only on success: after a failure the changes stay, and another `complete` would
        // send them again unless `cancel` comes first.
        arrangement_ = {};
        return 0;
    }

    void cancel() override { arrangement_ = {}; }

private:
    // The connector of one of the program's own monitors that the compositor shows.
    Result<std::string> ourConnector(DisplayID display) const {
        const MutterMonitor* monitor = state_.monitor(display);
        if (!monitor) return failure("display " + std::to_string(display) + " is not listed", ENODEV);
        // Without `ours_`, the default of the configuration's constructor, every listed display is
        // refused here.
        if (!ours_ || !ours_->find(display)) return failure("display " + std::to_string(display) + " is the owner's", EPERM);
        return monitor->connector;
    }

    static int logError(const std::string& message, int code) {
        log("display arrangement not applied: " + message);
        // Callers read 0 as success, so an error without a code becomes EIO.
        return code != 0 ? code : EIO;
    }

    MutterDisplayState state_;
    std::shared_ptr<MutterVirtualStreams> ours_;
    MutterArrangement arrangement_;
};

}  // namespace

// Null when the state cannot be read, so callers have to check before configuring.
std::unique_ptr<DisplayConfigurationTransaction> MutterDisplayConfiguration::beginConfiguration() {
    auto state = MutterDisplayState::readFromSessionBus();
    if (!state) return nullptr;
    return std::make_unique<MutterDisplayTransaction>(std::move(*state), ours_);
}

bool MutterCapturePermissions::screenRecordingGranted() { return sessionBusNameOwned(mutter::kScreenCastName); }

bool MutterCapturePermissions::accessibilityGranted() { return sessionBusNameOwned(mutter::kRemoteDesktopName); }

}  // namespace velkora
