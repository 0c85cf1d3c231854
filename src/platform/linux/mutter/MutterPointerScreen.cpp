#include "platform/linux/mutter/MutterPointerScreen.h"

#include <algorithm>

#include "foundation/Executor.h"
#include "platform/linux/dbus/BusWatch.h"
#include "platform/linux/dbus/SystemBus.h"
#include "platform/linux/mutter/MutterBus.h"
#include "platform/linux/mutter/MutterDisplayState.h"

namespace velkora {

namespace {

ScreenRect shownRect(const PixelRect& r) { return ScreenRect{double(r.x), double(r.y), double(r.width), double(r.height)}; }

}  // namespace

// The kept connection (used on the screen's queue only) and the state it last read (under `lock`).
struct MutterPointerScreen::Monitors {
    Monitors(std::optional<std::string> address, std::shared_ptr<ChangeListeners> watchers)
        : address(std::move(address)), watchers(std::move(watchers)) {}
    ~Monitors() {
        watch.reset();  // before the slot and the bus it drives
        sd_bus_slot_unref(changed);
    }

    const std::optional<std::string> address;
    const std::shared_ptr<ChangeListeners> watchers;
    platform::linux_bus::BusPtr bus;
    sd_bus_slot* changed = nullptr;
    std::unique_ptr<BusWatch> watch;
    bool pending = false;  // the compositor said its monitors changed

    std::mutex lock;
    std::shared_ptr<const MutterDisplayState> state;  // none: to be read

    std::shared_ptr<const MutterDisplayState> current() {
        std::lock_guard guard(lock);
        return state;
    }

    void keep(Result<MutterDisplayState> read) {
        auto kept = read ? std::make_shared<const MutterDisplayState>(std::move(*read)) : nullptr;
        std::lock_guard guard(lock);
        state = std::move(kept);
    }

    void disconnect() {
        watch.reset();
        changed = sd_bus_slot_unref(changed);
        bus.reset();
    }

    // On the queue: connects when there is no working connection, then reads the state unless another
    // call read it meanwhile. The signal is matched before the read, so no change falls between.
    void refresh(SerialQueue& queue) {
        if (current()) return;
        if (watch && watch->failed()) disconnect();
        if (!bus) {
            auto opened = platform::linux_bus::openSessionBus(address);
            if (!opened) return;
            bus = std::move(*opened);
            if (sd_bus_match_signal(
                    bus.get(), &changed, mutter::kDisplayConfigName, mutter::kDisplayConfigPath, mutter::kDisplayConfigName,
                    "MonitorsChanged",
                    [](sd_bus_message*, void* data, sd_bus_error*) {
                        static_cast<Monitors*>(data)->pending = true;
                        return 0;
                    },
                    this) < 0)
                return disconnect();
            watch = BusWatch::start(queue, bus.get(), [this] { processed(); });
            if (!watch) return disconnect();
        }
        keep(MutterDisplayState::read(bus.get()));
        watch->kick();  // what came in while the call waited for its reply
    }

    // After the watch read what the connection had: a change is read at once, and what came in while
    // that call waited is processed before the watchers hear it.
    void processed() {
        if (watch && watch->failed()) {
            keep(failure("the connection to the compositor ended"));
            watchers->tell();
            return;
        }
        if (!pending) return;
        while (pending) {
            pending = false;
            keep(MutterDisplayState::read(bus.get()));
            while (sd_bus_process(bus.get(), nullptr) > 0) {
            }
        }
        watchers->tell();
    }
};

MutterPointerScreen::MutterPointerScreen(std::optional<std::string> busAddress)
    : queue_(std::make_shared<SerialQueue>("pointer.mutter")),
      monitors_(std::make_shared<Monitors>(std::move(busAddress), watchers_)) {}

MutterPointerScreen::~MutterPointerScreen() {
    // The connection is the queue's: it is closed there, after any job that still uses it.
    queue_->post([monitors = std::move(monitors_)]() mutable { monitors.reset(); });
}

std::shared_ptr<const MutterDisplayState> MutterPointerScreen::displayState() {
    if (auto state = monitors_->current()) return state;
    const auto refresh = [monitors = monitors_.get(), queue = queue_.get()] { monitors->refresh(*queue); };
    if (queue_->isCurrent()) refresh();
    else queue_->sync(refresh);
    return monitors_->current();
}

std::optional<ScreenPoint> MutterPointerScreen::pointer() {
    std::lock_guard guard(lock_);
    return last_;
}

std::vector<ScreenMonitor> MutterPointerScreen::monitors() {
    std::vector<ScreenMonitor> shown;
    auto state = displayState();
    if (!state) return shown;
    for (const auto& d : state->descriptions()) shown.push_back(ScreenMonitor{d.displayID, shownRect(d.pixels), d.primary});
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return shown;
}

std::map<uint32_t, std::string> MutterPointerScreen::monitorNames() {
    std::map<uint32_t, std::string> names;
    if (auto state = displayState())
        for (const auto& d : state->descriptions()) names[d.displayID] = d.name;
    return names;
}

std::shared_ptr<void> MutterPointerScreen::watchChanges(std::function<void()> changed) {
    return watchers_->listen(std::move(changed));
}

void MutterPointerScreen::placed(ScreenPoint point) {
    {
        std::lock_guard guard(lock_);
        if (last_ && last_->x == point.x && last_->y == point.y) return;
        last_ = point;
    }
    watchers_->tell();
}

std::optional<ScreenPoint> desktopPointOfStreamPointer(ScreenPoint at, int streamWidth, int streamHeight,
                                                       const ScreenRect& monitor) {
    if (streamWidth <= 0 || streamHeight <= 0 || monitor.isEmpty()) return std::nullopt;
    return ScreenPoint{monitor.x + at.x * monitor.width / streamWidth, monitor.y + at.y * monitor.height / streamHeight};
}

}  // namespace velkora
