#include "platform/linux/MutterDesktop.h"

#include <atomic>
#include <cerrno>
#include <cmath>

#include "foundation/Executor.h"
#include "platform/linux/MutterBus.h"
#include "platform/linux/MutterDisplayState.h"
#include "platform/linux/SystemBus.h"

namespace velkora {

namespace {

Result<MutterDisplayState> readState() {
    auto bus = platform::linux_bus::openSessionBus();
    if (!bus) return unexpected(bus.error());
    return MutterDisplayState::read(bus->get());
}

}  // namespace

bool sessionBusNameOwned(const char* name) {
    auto bus = platform::linux_bus::openSessionBus();
    if (!bus) return false;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int owned = 0;
    if (sd_bus_call_method(bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", name) >= 0)
        sd_bus_message_read(reply, "b", &owned);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return owned > 0;
}

struct MutterShareableContent::Core : std::enable_shared_from_this<Core> {
    std::weak_ptr<SerialQueue> queue;
    platform::linux_bus::BusPtr watchBus;
    sd_bus_slot* changed = nullptr;
    std::function<void()> onReconfigured;
    Timer poll;
    std::atomic<bool> stopped{false};
    bool pending = false;

    ~Core() { sd_bus_slot_unref(changed); }

    void schedule() {
        auto q = queue.lock();
        if (!q || stopped) return;
        poll = q->schedule(std::chrono::milliseconds(100), [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || self->stopped || !self->watchBus) return;
            while (sd_bus_process(self->watchBus.get(), nullptr) > 0) {
            }
            if (self->pending && self->onReconfigured) self->onReconfigured();
            self->pending = false;
            self->schedule();
        });
    }
};

MutterShareableContent::MutterShareableContent()
    : queue_(std::make_shared<SerialQueue>("content.mutter")), core_(std::make_shared<Core>()) {
    core_->queue = queue_;
}

MutterShareableContent::~MutterShareableContent() { stop(); }

void MutterShareableContent::list(std::function<void(Result<ShareableContentSnapshot>)> done) {
    queue_->post([done = std::move(done)] {
        auto state = readState();
        if (!state) return done(unexpected(state.error()));
        ShareableContentSnapshot snapshot;
        snapshot.displays = state->descriptions();
        done(std::move(snapshot));
    });
}

void MutterShareableContent::watch(std::function<void()> onReconfigured) {
    queue_->post([core = core_, onReconfigured = std::move(onReconfigured)]() mutable {
        core->onReconfigured = std::move(onReconfigured);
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
        core->schedule();
    });
}

void MutterShareableContent::stop() {
    if (core_->stopped.exchange(true)) return;
    queue_->post([core = core_] {
        if (core->poll) core->poll->cancel();
        core->onReconfigured = nullptr;
    });
}

void MutterWindowListing::list(std::function<void(Result<ShareableContentSnapshot>)> done) {
    done(unexpected(Error{kWindowModeNeedsX11, ENOTSUP}));
}

std::vector<DisplayID> MutterDisplayConfiguration::activeDisplays() {
    std::vector<DisplayID> ids;
    if (auto state = readState())
        for (const auto& d : state->descriptions()) ids.push_back(d.displayID);
    return ids;
}

std::vector<DisplayID> MutterDisplayConfiguration::onlineDisplays() {
    std::vector<DisplayID> ids;
    if (auto state = readState())
        for (const auto& m : state->monitors) ids.push_back(mutterDisplayID(m.connector));
    return ids;
}

DisplayID MutterDisplayConfiguration::mainDisplay() {
    auto state = readState();
    if (!state) return 0;
    auto main = mainOrFirstDisplay(state->descriptions());
    return main ? main->displayID : 0;
}

DisplayFacts MutterDisplayConfiguration::facts(DisplayID display) {
    DisplayFacts facts;
    auto state = readState();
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
        facts.bounds = DisplayRect{double(d.bounds.x), double(d.bounds.y), double(d.bounds.width), double(d.bounds.height)};
    }
    if (const MutterMode* mode = monitor->currentMode(); mode && facts.isActive)
        facts.mode = DisplayMode{0, mode->width, mode->height, mode->refreshRate};
    return facts;
}

std::vector<DisplayMode> MutterDisplayConfiguration::modes(DisplayID display) {
    std::vector<DisplayMode> modes;
    auto state = readState();
    if (!state) return modes;
    if (const MutterMonitor* monitor = state->monitor(display))
        for (const auto& mode : monitor->modes) modes.push_back(DisplayMode{0, mode.width, mode.height, mode.refreshRate});
    return modes;
}

std::unique_ptr<DisplayConfigurationTransaction> MutterDisplayConfiguration::beginConfiguration() {
    // Arranging displays goes through the compositor's temporary monitors configuration, which the
    // virtual displays of Extend bring; without them nothing here can be moved.
    return nullptr;
}

bool MutterCapturePermissions::screenRecordingGranted() { return sessionBusNameOwned(mutter::kScreenCastName); }

bool MutterCapturePermissions::accessibilityGranted() { return sessionBusNameOwned(mutter::kRemoteDesktopName); }

}  // namespace velkora
