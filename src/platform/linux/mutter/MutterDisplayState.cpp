/*
 * Reads the compositor's GetCurrentState answer into plain structs and turns them into display
 * descriptions. `parse` walks the message strictly in the order of its signature, with a reader
 * for each nested struct that answers 1 for an item, 0 at the end of the list and a negative errno
 * on failure. Implausible modes and places are dropped on the way, while a broken structure fails
 * the whole read. `descriptions` then joins the physical and the logical monitors by connector
 * name, and `mutterDisplayID` turns that name into the number other code uses.
 */
#include "platform/linux/mutter/MutterDisplayState.h"

#include <algorithm>
#include <cmath>

#include "platform/displays/DisplayUUID.h"
#include "platform/linux/mutter/MutterBus.h"
#include "platform/linux/dbus/SystemBus.h"

namespace velkora {

namespace {

// In pixels; `readMonitor` leaves out modes with a longer side.
constexpr int kLargestMonitorSide = 16384;
// How far from the desktop's origin a monitor can lie; a logical monitor further out is not believed.
constexpr int kFarthestMonitorPlace = 1 << 20;

Unexpected<Error> malformed(const std::string& what, int code) {
    return failure("the display configuration's state is malformed (" + what + ")", code);
}

// (ssss): connector, vendor, product, serial.
int readMonitorSpec(sd_bus_message* m, std::string& connector, std::string& vendor, std::string& product,
                    std::string& serial) {
    const char *c = nullptr, *v = nullptr, *p = nullptr, *s = nullptr;
    int r = sd_bus_message_enter_container(m, 'r', "ssss");
    if (r <= 0) return r;  // 0: the end of the list
    if ((r = sd_bus_message_read(m, "ssss", &c, &v, &p, &s)) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    // Copied because the pointers lead into the message, which `read` releases after parsing.
    connector = c ? c : "";
    vendor = v ? v : "";
    product = p ? p : "";
    serial = s ? s : "";
    return 1;
}

int readMode(sd_bus_message* m, MutterMode& mode) {
    int r = sd_bus_message_enter_container(m, 'r', "siiddada{sv}");
    if (r <= 0) return r;
    const char* id = nullptr;
    int32_t width = 0, height = 0;
    double refresh = 0, preferredScale = 0;
    if ((r = sd_bus_message_read(m, "siidd", &id, &width, &height, &refresh, &preferredScale)) < 0) return r;
    // The list of scales is not used but has to be passed over: sd-bus refuses to leave a struct
    // with members unread. `preferredScale` is read for the same reason.
    if ((r = sd_bus_message_skip(m, "ad")) < 0) return r;
    mutter::Properties properties;
    if ((r = mutter::readProperties(m, properties)) < 0) return r;
    mode.id = id ? id : "";
    mode.width = width;
    mode.height = height;
    // NaN, infinite and negative rates become 0, so users of the mode need not test for them.
    mode.refreshRate = std::isfinite(refresh) && refresh > 0 ? refresh : 0;
    // A missing key counts as false.
    mode.current = mutter::boolOf(properties, "is-current").value_or(false);
    mode.preferred = mutter::boolOf(properties, "is-preferred").value_or(false);
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    return 1;
}

int readMonitor(sd_bus_message* m, MutterMonitor& monitor) {
    int r = sd_bus_message_enter_container(m, 'r', "(ssss)a(siiddada{sv})a{sv}");
    if (r <= 0) return r;
    // In a list 0 means the end, but here the spec is a required member, so 0 becomes an error.
    // Passed on as it is, it would make `parse` take this monitor for the end of the list and drop
    // the rest silently.
    if ((r = readMonitorSpec(m, monitor.connector, monitor.vendor, monitor.product, monitor.serial)) <= 0)
        return r < 0 ? r : -EBADMSG;
    if ((r = sd_bus_message_enter_container(m, 'a', "(siiddada{sv})")) < 0) return r;
    for (;;) {
        MutterMode mode;
        r = readMode(m, mode);
        if (r < 0) return r;
        if (r == 0) break;
        // A mode no screen could have is not believed; the monitor goes on without it.
        if (mode.width > 0 && mode.height > 0 && mode.width <= kLargestMonitorSide && mode.height <= kLargestMonitorSide)
            monitor.modes.push_back(std::move(mode));
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    mutter::Properties properties;
    if ((r = mutter::readProperties(m, properties)) < 0) return r;
    // The connector, read above, stands in for a missing name.
    monitor.displayName = mutter::stringOf(properties, "display-name").value_or(monitor.connector);
    monitor.builtin = mutter::boolOf(properties, "is-builtin").value_or(false);
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    return 1;
}

int readLogicalMonitor(sd_bus_message* m, MutterLogicalMonitor& logical) {
    int r = sd_bus_message_enter_container(m, 'r', "iiduba(ssss)a{sv}");
    if (r <= 0) return r;
    int32_t x = 0, y = 0;
    double scale = 1;
    uint32_t transform = 0;
    // An int because sd-bus stores a boolean as one.
    int primary = 0;
    if ((r = sd_bus_message_read(m, "iidub", &x, &y, &scale, &transform, &primary)) < 0) return r;
    logical.x = x;
    logical.y = y;
    // A scale that is zero, negative or not finite becomes 1.
    logical.scale = std::isfinite(scale) && scale > 0 ? scale : 1;
    logical.transform = transform;
    logical.primary = primary != 0;
    if ((r = sd_bus_message_enter_container(m, 'a', "(ssss)")) < 0) return r;
    // More than one connector here means mirrored monitors showing the same area. Only the
    // connector is kept, as the key into the list of physical monitors.
    for (;;) {
        std::string connector, vendor, product, serial;
        r = readMonitorSpec(m, connector, vendor, product, serial);
        if (r < 0) return r;
        if (r == 0) break;
        logical.connectors.push_back(std::move(connector));
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    if ((r = sd_bus_message_skip(m, "a{sv}")) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    return 1;
}

}  // namespace

// Null for a monitor that is switched off, or whose current mode `readMonitor` left out as
// implausible, so callers have to check.
const MutterMode* MutterMonitor::currentMode() const {
    auto found = std::find_if(modes.begin(), modes.end(), [](const MutterMode& mode) { return mode.current; });
    return found == modes.end() ? nullptr : &*found;
}

// The same connector gives the same number in every run, with no table to keep. The number follows
// the socket, not the screen: another screen plugged in there takes it over. Multiplication wraps
// at 32 bits, as the hash intends, and `unsigned char` keeps bytes above 127 from being
// sign-extended. A hash of 0 becomes 1, leaving 0 free to mean "no display".
uint32_t mutterDisplayID(const std::string& connector) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : connector) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

Result<MutterDisplayState> MutterDisplayState::readFromSessionBus() {
    auto bus = platform::linux_bus::openSessionBus();
    if (!bus) return unexpected(bus.error());
    return read(bus->get());
}

Result<MutterDisplayState> MutterDisplayState::read(sd_bus* bus) {
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(bus, mutter::kDisplayConfigName, mutter::kDisplayConfigPath,
                                     mutter::kDisplayConfigName, "GetCurrentState", &error, &reply, "");
    if (r < 0) {
        auto message = mutter::callError("GetCurrentState", r, error);
        sd_bus_error_free(&error);
        return failure(message, -r);
    }
    // Kept in a variable so that the message is released whether parsing succeeded or not.
    auto state = parse(reply);
    sd_bus_message_unref(reply);
    return state;
}

// The serial comes first and has to be kept: a later ApplyMonitorsConfig sends it back to name the
// state it was based on. Reading ends after the logical monitors, and what follows them is left
// unread.
Result<MutterDisplayState> MutterDisplayState::parse(sd_bus_message* m) {
    MutterDisplayState state;
    int r = sd_bus_message_read(m, "u", &state.serial);
    if (r <= 0) return malformed("serial", -r);
    if ((r = sd_bus_message_enter_container(m, 'a', "((ssss)a(siiddada{sv})a{sv})")) <= 0) return malformed("monitors", -r);
    for (;;) {
        MutterMonitor monitor;
        r = readMonitor(m, monitor);
        if (r < 0) return malformed("a monitor", -r);
        if (r == 0) break;
        state.monitors.push_back(std::move(monitor));
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return malformed("monitors", -r);
    if ((r = sd_bus_message_enter_container(m, 'a', "(iiduba(ssss)a{sv})")) <= 0) return malformed("logical monitors", -r);
    for (;;) {
        MutterLogicalMonitor logical;
        r = readLogicalMonitor(m, logical);
        if (r < 0) return malformed("a logical monitor", -r);
        if (r == 0) break;
        // Compared with both limits rather than through `abs`, which overflows for the smallest
        // int. Places within 2^20 differ by at most 2^21, so the subtraction in `descriptions`
        // cannot overflow.
        const auto far = [](int v) { return v < -kFarthestMonitorPlace || v > kFarthestMonitorPlace; };
        if (far(logical.x) || far(logical.y)) continue;
        state.logicalMonitors.push_back(std::move(logical));
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return malformed("logical monitors", -r);
    return state;
}

// Gives one entry per connector, so a mirrored pair yields two at the same place. `pixels` keeps
// the compositor's coordinates, while `bounds` is counted from the main display.
std::vector<MonitorDescription> MutterDisplayState::descriptions() const {
    std::vector<MonitorDescription> shown;
    for (const auto& logical : logicalMonitors) {
        for (const auto& connector : logical.connectors) {
            auto monitor = std::find_if(monitors.begin(), monitors.end(),
                                        [&](const MutterMonitor& m) { return m.connector == connector; });
            // A connector without a listed monitor or a current mode has no size to report and is
            // left out.
            if (monitor == monitors.end() || !monitor->currentMode()) continue;
            const MutterMode& mode = *monitor->currentMode();
            // The flipped quarter turns, 5 and 7, are odd as well. With transform 1 a 1920x1080
            // mode covers 1080x1920.
            const bool turned = logical.transform % 2 == 1;  // 90 or 270 degrees
            MonitorDescription d;
            d.displayID = mutterDisplayID(connector);
            d.name = monitor->displayName;
            d.primary = logical.primary;
            d.pixels = PixelRect{logical.x, logical.y, turned ? mode.height : mode.width, turned ? mode.width : mode.height};
            // Made from the screen's own strings, not the connector: moving the cable to another
            // socket changes `displayID` but not this. Two screens reporting the same three
            // strings share it.
            const std::string identity = monitor->vendor + "/" + monitor->product + "/" + monitor->serial;
            d.persistentID = persistentDisplayUUID(
                "mutter", std::span(reinterpret_cast<const uint8_t*>(identity.data()), identity.size()));
            shown.push_back(std::move(d));
        }
    }
    auto main = mainOrFirstDisplay(shown);
    // Moves the main display's corner to 0,0: with main at 1920,0, a display at 0,0 gets -1920,0.
    // When nothing is shown the loop does not run, so `main` is not dereferenced.
    for (auto& d : shown) d.bounds = PixelRect{d.pixels.x - main->pixels.x, d.pixels.y - main->pixels.y, d.pixels.width, d.pixels.height};
    return shown;
}

// The pointer leads into `monitors`, so it holds only while this state lives and the list is
// unchanged. IDs are hashed anew for each search, and the first match wins.
const MutterMonitor* MutterDisplayState::monitor(uint32_t displayID) const {
    for (const auto& m : monitors)
        if (mutterDisplayID(m.connector) == displayID) return &m;
    return nullptr;
}

}  // namespace velkora
