/*
 * Shows, resizes and removes RandR monitors without outputs, growing and shrinking the X
 * framebuffer around them. make() interns a name and returns a Monitor, which appears on the
 * server with its first successful applySettings() and is deleted by its destructor. Changes start
 * from a Layout freshly read from the server, so what other clients did is taken into account. The
 * factory and its monitors share one Connection; its mutex is held across the whole reading and
 * changing, and methods ending in Locked expect the caller to hold it.
 */
#include "platform/linux/RandrVirtualMonitors.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/linux/RandrMonitorRequests.h"

namespace velkora {

namespace {

// right() and bottom() lie one past the last pixel: x 1920 with width 1280 gives 3200. The 32-bit
// fields keep sums of the protocol's 16-bit values from overflowing.
struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t right() const { return x + width; }
    int32_t bottom() const { return y + height; }
};

struct ListedMonitor {
    xcb_atom_t name = 0;
    bool primary = false;
    Rect rect;
};

// What the server shows now: the framebuffer, its limits, the monitors and the CRTCs that scan out.
struct Layout {
    int32_t screenWidth = 0, screenHeight = 0;
    int32_t minWidth = 1, minHeight = 1;
    // Zero until the server answers, so applySettings() refuses any size when the limits could not
    // be read.
    int32_t maxWidth = 0, maxHeight = 0;
    std::vector<ListedMonitor> monitors;
    std::vector<Rect> crtcs;

    // The pointer reaches into `monitors` and is valid as long as this Layout is.
    const ListedMonitor* find(xcb_atom_t name) const {
        for (const auto& monitor : monitors)
            if (monitor.name == name) return &monitor;
        return nullptr;
    }
    // The smallest framebuffer that holds everything shown except the monitor `leaving`.
    std::pair<int32_t, int32_t> extent(xcb_atom_t leaving) const {
        // With a 1920x1080 screen at the origin and a 1280x720 monitor at x 1920, leaving out the
        // latter gives 1920x1080 and leaving out nothing gives 3200x1080, provided the minimum is
        // smaller.
        int32_t width = minWidth, height = minHeight;
        for (const auto& monitor : monitors) {
            if (monitor.name == leaving) continue;
            width = std::max(width, monitor.rect.right());
            height = std::max(height, monitor.rect.bottom());
        }
        // A CRTC may show an area that no listed monitor covers, and the server refuses a
        // framebuffer that would cut an active one off.
        for (const auto& crtc : crtcs) {
            width = std::max(width, crtc.right());
            height = std::max(height, crtc.bottom());
        }
        return {width, height};
    }
};

}  // namespace

// Held by shared pointers, so a monitor may outlive the factory; the last holder disconnects.
struct RandrVirtualMonitors::Connection {
    std::mutex mutex;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    double millimetresPerPixelX = 0;
    double millimetresPerPixelY = 0;

    ~Connection() {
        if (connection) xcb_disconnect(connection);
    }

    // Waits for a reply to each query, one per CRTC included. A query that fails leaves its part
    // of the Layout at the defaults.
    Layout readLocked() const {
        Layout layout;
        xcb_connection_t* c = connection;
        if (auto geometry = ownReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr))) {
            layout.screenWidth = geometry->width;
            layout.screenHeight = geometry->height;
        }
        if (auto range = ownReply(xcb_randr_get_screen_size_range_reply(c, xcb_randr_get_screen_size_range(c, root), nullptr))) {
            layout.minWidth = range->min_width;
            layout.minHeight = range->min_height;
            layout.maxWidth = range->max_width;
            layout.maxHeight = range->max_height;
        }
        // The "current" request returns what the server already knows, without probing the outputs
        // again as the plain one does.
        if (auto resources = ownReply(xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, root), nullptr))) {
            const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
            for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(resources.get()); ++i) {
                auto info = ownReply(xcb_randr_get_crtc_info_reply(
                    c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), nullptr));
                // A CRTC without a mode is switched off and takes no room.
                if (info && info->mode) layout.crtcs.push_back({info->x, info->y, info->width, info->height});
            }
        }
        // The last argument, 0, asks for inactive monitors as well as active ones.
        if (auto monitors = ownReply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 0), nullptr))) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it))
                layout.monitors.push_back(
                    {it.data->name, bool(it.data->primary), {it.data->x, it.data->y, it.data->width, it.data->height}});
        }
        return layout;
    }

    // Returns 0 on success. The physical size grows with the pixels so that the density stays the
    // same: 1920 pixels on 508 mm become 847 mm at 3200. Both sides must fit 16 bits.
    int resizeScreenLocked(int32_t width, int32_t height) {
        return randrErrorCode(connection, xcb_randr_set_screen_size_checked(
                                              connection, root, uint16_t(width), uint16_t(height),
                                              uint32_t(std::lround(width * millimetresPerPixelX)),
                                              uint32_t(std::lround(height * millimetresPerPixelY))));
    }

    // Gives back framebuffer room nothing shows any more (everything but `leaving`). A refusal only
    // leaves unused room.
    void shrinkLocked(xcb_atom_t leaving) {
        // Read again because the caller has changed the monitors since its own reading.
        const Layout layout = readLocked();
        const auto [width, height] = layout.extent(leaving);
        // One side may shrink while the other would need more than there is; the min() calls keep
        // this from growing the framebuffer.
        if (width < layout.screenWidth || height < layout.screenHeight)
            resizeScreenLocked(std::min(width, layout.screenWidth), std::min(height, layout.screenHeight));
    }
};

class RandrVirtualMonitors::Monitor final : public VirtualMonitor {
public:
    Monitor(std::shared_ptr<Connection> connection, VirtualMonitorDescriptor descriptor, xcb_atom_t name)
        : connection_(std::move(connection)), descriptor_(std::move(descriptor)), name_(name) {}

    ~Monitor() override {
        std::lock_guard guard(connection_->mutex);
        xcb_connection_t* c = connection_->connection;
        // Nothing to delete when no settings were applied or another client already removed the
        // monitor.
        if (!connection_->readLocked().find(name_)) return;
        randrMonitorRequest(c, xcb_randr_delete_monitor_checked(c, connection_->root, name_));
        connection_->shrinkLocked(name_);
    }

    uint32_t displayID() const override { return name_; }

    // Grows the framebuffer, replaces the monitor, then gives back spare room. Returning false
    // before the replacement leaves the shown monitor as it was.
    bool applySettings(const VirtualMonitorSettings& settings) override {
        const auto pixels = virtualMonitorPixels(settings, descriptor_);
        if (!pixels) return false;
        const auto [width, height] = *pixels;
        std::lock_guard guard(connection_->mutex);
        xcb_connection_t* c = connection_->connection;
        const Layout layout = connection_->readLocked();

        Rect rect{0, 0, int32_t(width), int32_t(height)};
        // A monitor already shown keeps its place and changes just its size.
        if (const ListedMonitor* shown = layout.find(name_)) {
            rect.x = shown->rect.x;
            rect.y = shown->rect.y;
        } else {
            // Beside everything else, level with the primary monitor.
            rect.x = layout.extent(name_).first;
            // Without a primary monitor, y stays 0.
            for (const auto& monitor : layout.monitors)
                if (monitor.primary) rect.y = monitor.rect.y;
        }
        const auto [otherWidth, otherHeight] = layout.extent(name_);
        // With 1920x1080 taken by the rest and 1280x720 placed at x 1920, the need is 3200x1080.
        const int32_t needWidth = std::max(otherWidth, rect.right());
        const int32_t needHeight = std::max(otherHeight, rect.bottom());
        if (needWidth > layout.maxWidth || needHeight > layout.maxHeight) return false;
        if (needWidth > layout.screenWidth || needHeight > layout.screenHeight) {
            // The max() keeps a side that is larger than needed, because the old monitor may still
            // occupy it; shrinking waits until it is replaced.
            if (connection_->resizeScreenLocked(std::max(needWidth, layout.screenWidth),
                                                std::max(needHeight, layout.screenHeight)))
                return false;
        }

        xcb_randr_monitor_info_t info{};
        info.name = name_;
        info.primary = 0;
        info.automatic = 0;
        info.x = int16_t(rect.x);
        info.y = int16_t(rect.y);
        info.width = uint16_t(rect.width);
        info.height = uint16_t(rect.height);
        // A negative physical size becomes 0 instead of wrapping to a huge unsigned number.
        info.width_in_millimeters = uint32_t(std::lround(std::max(0.0, descriptor_.sizeInMillimeters.width)));
        info.height_in_millimeters = uint32_t(std::lround(std::max(0.0, descriptor_.sizeInMillimeters.height)));
        // The server takes no second monitor of one name: the old one goes first.
        const bool shown = layout.find(name_) != nullptr;
        if (shown) randrMonitorRequest(c, xcb_randr_delete_monitor_checked(c, connection_->root, name_));
        // On a refusal the old entry may already be deleted, so the room held for this monitor is
        // given back; currentMode() then finds no such name and returns nothing.
        if (randrMonitorRequest(c, setRandrMonitor(c, connection_->root, info, {}))) {
            connection_->shrinkLocked(name_);
            return false;
        }
        settings_ = settings;
        // 0 is no monitor's name, so this one is counted as staying. A monitor shown for the first
        // time has no earlier size to give back.
        if (shown) connection_->shrinkLocked(0);  // a smaller monitor gives back its room
        return true;
    }

    std::vector<ScaledDisplayMode> modes() override {
        if (auto mode = currentMode()) return {*mode};
        return {};
    }

    // The pixel size comes from the server, the points and refresh rate from the settings last
    // applied, so it needs both a listed monitor and a successful applySettings().
    std::optional<ScaledDisplayMode> currentMode() override {
        std::lock_guard guard(connection_->mutex);
        const Layout layout = connection_->readLocked();
        const ListedMonitor* shown = layout.find(name_);
        if (!shown || !settings_) return std::nullopt;
        return ScaledDisplayMode{settings_->pointsWide, settings_->pointsHigh, shown->rect.width, shown->rect.height,
                                 settings_->refreshRate};
    }

    int selectMode(const ScaledDisplayMode& mode) override {
        // The last field is derived from the widths: 1280 points with 2560 pixels gives true, with
        // 1280 pixels false.
        VirtualMonitorSettings settings{mode.width, mode.height, mode.refreshRate, mode.pixelWidth == 2 * mode.width};
        // Whatever the reason for a failure, the caller gets the one code XCB_VALUE.
        return applySettings(settings) ? 0 : XCB_VALUE;
    }

private:
    std::shared_ptr<Connection> connection_;
    VirtualMonitorDescriptor descriptor_;
    xcb_atom_t name_ = 0;
    std::optional<VirtualMonitorSettings> settings_;  // the settings last applied
};

RandrVirtualMonitors::RandrVirtualMonitors(const std::string& displayName) {
    const auto [c, screen] = connectRandr15(displayName);
    // connection_ stays null, which connected() reports and make() answers with null.
    if (!c) return;
    auto connection = std::make_shared<Connection>();
    connection->connection = c;
    connection->root = screen->root;
    // The max() guards the division against a screen that reports no pixels.
    connection->millimetresPerPixelX = double(screen->width_in_millimeters) / std::max<int>(1, screen->width_in_pixels);
    connection->millimetresPerPixelY = double(screen->height_in_millimeters) / std::max<int>(1, screen->height_in_pixels);
    connection_ = std::move(connection);
}

RandrVirtualMonitors::~RandrVirtualMonitors() = default;

std::string RandrVirtualMonitors::monitorName(const VirtualMonitorDescriptor& descriptor) {
    // The suffix is 21 characters for values within the padded widths, such as "
    // [01AB:0002:00000003]". The widths are minimums; three full 32-bit values would take 29,
    // which still fits.
    char identity[40];
    std::snprintf(identity, sizeof identity, " [%04X:%04X:%08X]", descriptor.vendorID, descriptor.productID,
                  descriptor.serial);
    return descriptor.name + identity;
}

std::unique_ptr<VirtualMonitor> RandrVirtualMonitors::make(const VirtualMonitorDescriptor& descriptor) {
    if (!connection_) return nullptr;
    const std::string name = monitorName(descriptor);
    std::lock_guard guard(connection_->mutex);
    xcb_connection_t* c = connection_->connection;
    // The 0 creates the atom if it does not exist yet. The same descriptor gives the same name and
    // so the same display ID while the server runs.
    auto atom = ownReply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()), nullptr));
    if (!atom) return nullptr;
    return std::make_unique<Monitor>(connection_, descriptor, atom->atom);
}

}  // namespace velkora
