#include "platform/linux/x11/displays/RandrVirtualMonitors.h"

#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "platform/linux/x11/displays/RandrMonitorRequests.h"

namespace velkora {

namespace {

struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t right() const { return x + width; }
    int32_t bottom() const { return y + height; }
};

struct ShownCrtc {
    xcb_randr_crtc_t id = 0;
    Rect rect;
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
    int32_t maxWidth = 0, maxHeight = 0;
    std::vector<ListedMonitor> monitors;
    std::vector<ShownCrtc> crtcs;

    const ListedMonitor* find(xcb_atom_t name) const {
        for (const auto& monitor : monitors)
            if (monitor.name == name) return &monitor;
        return nullptr;
    }
    // The smallest framebuffer that holds everything shown except the monitor `leaving` and the CRTC
    // `leavingCrtc`.
    std::pair<int32_t, int32_t> extent(xcb_atom_t leaving, xcb_randr_crtc_t leavingCrtc = 0) const {
        int32_t width = minWidth, height = minHeight;
        for (const auto& monitor : monitors) {
            if (monitor.name == leaving) continue;
            width = std::max(width, monitor.rect.right());
            height = std::max(height, monitor.rect.bottom());
        }
        for (const auto& crtc : crtcs) {
            if (leavingCrtc && crtc.id == leavingCrtc) continue;
            width = std::max(width, crtc.rect.right());
            height = std::max(height, crtc.rect.bottom());
        }
        return {width, height};
    }
};

}  // namespace

struct RandrVirtualMonitors::Connection {
    std::mutex mutex;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    double millimetresPerPixelX = 0;
    double millimetresPerPixelY = 0;

    ~Connection() {
        if (connection) xcb_disconnect(connection);
    }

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
        if (auto resources = ownReply(xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, root), nullptr))) {
            const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
            for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(resources.get()); ++i) {
                auto info = ownReply(xcb_randr_get_crtc_info_reply(
                    c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), nullptr));
                if (!info || !info->mode) continue;
                // A CRTC grown to hold the whole screen holds only the owner's display.
                if (outputSized && outputSized->crtc == crtcs[i]) layout.crtcs.push_back({crtcs[i], outputSized->own});
                else layout.crtcs.push_back({crtcs[i], {info->x, info->y, info->width, info->height}});
            }
        }
        if (auto monitors = ownReply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 0), nullptr))) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it))
                layout.monitors.push_back(
                    {it.data->name, bool(it.data->primary), {it.data->x, it.data->y, it.data->width, it.data->height}});
        }
        return layout;
    }

    std::pair<int32_t, int32_t> screenSizeLocked() const {
        auto geometry = ownReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr));
        if (!geometry) return {0, 0};
        return {geometry->width, geometry->height};
    }

    int setScreenSizeLocked(int32_t width, int32_t height) {
        return randrErrorCode(connection, xcb_randr_set_screen_size_checked(
                                              connection, root, uint16_t(width), uint16_t(height),
                                              uint32_t(std::lround(width * millimetresPerPixelX)),
                                              uint32_t(std::lround(height * millimetresPerPixelY))));
    }

    // Makes the framebuffer `width` x `height`: 0 when it is, else an X error code.
    int resizeScreenLocked(int32_t width, int32_t height) {
        if (outputSized) return resizeByOutputLocked(width, height);
        const Layout layout = readLocked();
        const std::pair<int32_t, int32_t> before{layout.screenWidth, layout.screenHeight};
        if (width <= layout.maxWidth && height <= layout.maxHeight) {
            if (const int code = setScreenSizeLocked(width, height)) return code;
            if (screenSizeLocked() == std::make_pair(width, height)) return 0;
            // Taken and ignored: the server sizes its screen by its output's mode alone.
            return resizeByOutputLocked(width, height);
        }
        // Beyond the largest screen the server names. One that sizes its screen by its output's mode names
        // its largest mode there, and a size within that limit, taken and ignored, tells it apart.
        const int32_t probeWidth = std::min(width, layout.maxWidth), probeHeight = std::min(height, layout.maxHeight);
        if (std::make_pair(probeWidth, probeHeight) == before || setScreenSizeLocked(probeWidth, probeHeight))
            return XCB_VALUE;
        if (screenSizeLocked() != before) {
            setScreenSizeLocked(before.first, before.second);
            return XCB_VALUE;
        }
        return resizeByOutputLocked(width, height);
    }

    // A server whose screen is only ever as large as its one output's mode (Xephyr) grows it by a mode of
    // that size on the output, under a monitor of its own over the output that keeps the owner's display at
    // its place and size; once nothing beyond that display needs room, the output goes back to its own
    // mode. 0 when the framebuffer is `width` x `height`, else an X error code (and nothing changed).
    int resizeByOutputLocked(int32_t width, int32_t height) {
        xcb_connection_t* c = connection;
        if (!outputSized) {
            auto own = ownOutputLocked();
            if (!own) return XCB_MATCH;
            outputSized = *own;
        }
        OutputSized& sized = *outputSized;
        if (width <= sized.own.right() && height <= sized.own.bottom()) {
            if (!sized.grownMode) {
                outputSized.reset();
                return 0;
            }
            if (!setCrtcLocked(sized.crtc, sized.own.x, sized.own.y, sized.ownMode, sized.output)) return XCB_MATCH;
            randrMonitorRequest(c, xcb_randr_delete_monitor_checked(c, root, sized.name));
            removeModeLocked(sized.output, sized.grownMode);
            outputSized.reset();
            return 0;
        }
        const xcb_randr_mode_t mode = addModeLocked(sized.output, width, height, sized.refresh);
        if (!mode || !setCrtcLocked(sized.crtc, 0, 0, mode, sized.output) ||
            screenSizeLocked() != std::make_pair(width, height)) {
            setCrtcLocked(sized.crtc, sized.own.x, sized.own.y, sized.grownMode ? sized.grownMode : sized.ownMode,
                          sized.output);
            if (mode) removeModeLocked(sized.output, mode);
            if (!sized.grownMode) outputSized.reset();
            return XCB_MATCH;
        }
        if (!sized.grownMode) {
            const auto info = randrMonitorInfo(sized.name, sized.primary,
                                               {sized.own.x, sized.own.y, sized.own.width, sized.own.height},
                                               sized.millimetresWide, sized.millimetresHigh);
            if (const int code = randrMonitorRequest(c, setRandrMonitor(c, root, info, {sized.output}))) {
                setCrtcLocked(sized.crtc, sized.own.x, sized.own.y, sized.ownMode, sized.output);
                removeModeLocked(sized.output, mode);
                outputSized.reset();
                return code;
            }
        } else {
            removeModeLocked(sized.output, sized.grownMode);
        }
        sized.grownMode = mode;
        return 0;
    }

    // Gives back framebuffer room nothing shows any more (everything but `leaving`). A refusal only
    // leaves unused room.
    void shrinkLocked(xcb_atom_t leaving) {
        const Layout layout = readLocked();
        const auto [width, height] = layout.extent(leaving);
        if (width < layout.screenWidth || height < layout.screenHeight)
            resizeScreenLocked(std::min(width, layout.screenWidth), std::min(height, layout.screenHeight));
    }

    // An output no display is on, with a CRTC nothing uses: disconnected, or one a monitor of this
    // process was on before (the dummy driver keeps an output it has shown as connected). None on a
    // server whose outputs are all in use (Xvfb has one).
    std::optional<std::pair<xcb_randr_output_t, xcb_randr_crtc_t>> spareOutputLocked() const {
        xcb_connection_t* c = connection;
        auto resources = ownReply(xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr));
        if (!resources) return std::nullopt;
        std::set<xcb_randr_crtc_t> busy;
        const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(resources.get()); ++i) {
            auto info = ownReply(xcb_randr_get_crtc_info_reply(
                c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), nullptr));
            if (!info || info->mode || xcb_randr_get_crtc_info_outputs_length(info.get()) > 0) busy.insert(crtcs[i]);
        }
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources.get()); ++i) {
            auto info = ownReply(xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
            if (!info || info->crtc) continue;
            if (info->connection != XCB_RANDR_CONNECTION_DISCONNECTED && !shownBefore.count(outputs[i])) continue;
            const xcb_randr_crtc_t* possible = xcb_randr_get_output_info_crtcs(info.get());
            for (int j = 0; j < xcb_randr_get_output_info_crtcs_length(info.get()); ++j)
                if (!busy.count(possible[j])) return std::make_pair(outputs[i], possible[j]);
        }
        return std::nullopt;
    }

    // A mode of `width` x `height` at `refresh` Hz with the least blanking, added to `output`; 0 when
    // the server refused it.
    xcb_randr_mode_t addModeLocked(xcb_randr_output_t output, int32_t width, int32_t height, double refresh) {
        xcb_connection_t* c = connection;
        // The server keeps a mode after its client is gone and takes no second mode of one name: a name
        // of this process's own keeps a mode left by an earlier run that ended without tidying from
        // refusing this one.
        static std::atomic<uint64_t> modesMade{0};
        const std::string name = std::to_string(width) + "x" + std::to_string(height) + "_" +
                                 std::to_string(std::lround(refresh)) + " #" + std::to_string(getpid()) + "." +
                                 std::to_string(++modesMade);
        xcb_randr_mode_info_t info{};
        info.width = uint16_t(width);
        info.height = uint16_t(height);
        info.hsync_start = uint16_t(width + 8);
        info.hsync_end = uint16_t(width + 16);
        info.htotal = uint16_t(width + 24);
        info.vsync_start = uint16_t(height + 1);
        info.vsync_end = uint16_t(height + 2);
        info.vtotal = uint16_t(height + 3);
        info.dot_clock = uint32_t(std::llround(double(info.htotal) * info.vtotal * refresh));
        info.name_len = uint16_t(name.size());
        auto made = ownReply(xcb_randr_create_mode_reply(
            c, xcb_randr_create_mode(c, root, info, uint32_t(name.size()), name.data()), nullptr));
        if (!made || !made->mode) return 0;
        if (randrErrorCode(c, xcb_randr_add_output_mode_checked(c, output, made->mode))) {
            randrErrorCode(c, xcb_randr_destroy_mode_checked(c, made->mode));
            return 0;
        }
        return made->mode;
    }

    void removeModeLocked(xcb_randr_output_t output, xcb_randr_mode_t mode) {
        randrErrorCode(connection, xcb_randr_delete_output_mode_checked(connection, output, mode));
        randrErrorCode(connection, xcb_randr_destroy_mode_checked(connection, mode));
    }

    // Points `crtc` at (`x`, `y`) with `mode` on `output`, or turns it off (mode 0); true when it took.
    bool setCrtcLocked(xcb_randr_crtc_t crtc, int32_t x, int32_t y, xcb_randr_mode_t mode, xcb_randr_output_t output) {
        xcb_connection_t* c = connection;
        auto resources = ownReply(xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr));
        if (!resources) return false;
        auto reply = ownReply(xcb_randr_set_crtc_config_reply(
            c,
            xcb_randr_set_crtc_config(c, crtc, XCB_CURRENT_TIME, resources->config_timestamp, int16_t(x), int16_t(y),
                                      mode, XCB_RANDR_ROTATION_ROTATE_0, mode ? 1 : 0, &output),
            nullptr));
        return reply && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    }

    // The one output of a server that sizes its screen by that output's mode, while it holds more than
    // the owner's display.
    struct OutputSized {
        xcb_randr_crtc_t crtc = 0;
        xcb_randr_output_t output = 0;
        xcb_randr_mode_t ownMode = 0;    // the owner's display's own mode
        xcb_randr_mode_t grownMode = 0;  // the mode holding the whole screen; 0 before it grew
        Rect own;
        double refresh = 60;
        xcb_atom_t name = 0;  // the name of the owner's display's monitor while the output holds more
        uint8_t primary = 0;
        uint32_t millimetresWide = 0, millimetresHigh = 0;
    };

    // The one CRTC that shows the whole screen, with its one output; none on a server that shows more.
    std::optional<OutputSized> ownOutputLocked() const {
        xcb_connection_t* c = connection;
        auto resources = ownReply(xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr));
        if (!resources) return std::nullopt;
        const auto [screenWidth, screenHeight] = screenSizeLocked();
        std::optional<OutputSized> found;
        const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(resources.get()); ++i) {
            auto info = ownReply(xcb_randr_get_crtc_info_reply(
                c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), nullptr));
            if (!info || !info->mode) continue;
            if (found || xcb_randr_get_crtc_info_outputs_length(info.get()) != 1 || info->x != 0 || info->y != 0 ||
                info->width != screenWidth || info->height != screenHeight)
                return std::nullopt;
            OutputSized sized;
            sized.crtc = crtcs[i];
            sized.output = xcb_randr_get_crtc_info_outputs(info.get())[0];
            sized.ownMode = info->mode;
            sized.own = {0, 0, info->width, info->height};
            found = sized;
        }
        if (!found) return std::nullopt;
        const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(resources.get()); ++i)
            if (modes[i].id == found->ownMode && modes[i].htotal && modes[i].vtotal && modes[i].dot_clock)
                found->refresh = double(modes[i].dot_clock) / (double(modes[i].htotal) * modes[i].vtotal);
        auto output = ownReply(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, found->output, resources->config_timestamp), nullptr));
        if (!output) return std::nullopt;
        found->millimetresWide = output->mm_width;
        found->millimetresHigh = output->mm_height;
        // The server takes no monitor named as an output.
        const std::string name = std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get())),
                                             size_t(xcb_randr_get_output_info_name_length(output.get()))) +
                                 " (own display)";
        auto atom = ownReply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()), nullptr));
        if (!atom) return std::nullopt;
        found->name = atom->atom;
        if (auto monitors = ownReply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 0), nullptr)))
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it))
                if (it.data->x == 0 && it.data->y == 0) found->primary = it.data->primary;
        return found;
    }

    std::set<xcb_randr_output_t> shownBefore;  // outputs a monitor of this process was on
    std::optional<OutputSized> outputSized;
};

// Holds the server for the requests of one change, so no client sees it half made.
class ServerGrab {
public:
    explicit ServerGrab(xcb_connection_t* connection) : connection_(connection) { xcb_grab_server(connection_); }
    ~ServerGrab() {
        xcb_ungrab_server(connection_);
        xcb_flush(connection_);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    xcb_connection_t* connection_;
};

class RandrVirtualMonitors::Monitor final : public VirtualMonitor {
public:
    Monitor(std::shared_ptr<Connection> connection, VirtualMonitorDescriptor descriptor, xcb_atom_t name)
        : connection_(std::move(connection)), descriptor_(std::move(descriptor)), name_(name), displayID_(name) {}

    ~Monitor() override {
        std::lock_guard guard(connection_->mutex);
        xcb_connection_t* c = connection_->connection;
        ServerGrab grab(c);
        if (connection_->readLocked().find(name_))
            randrMonitorRequest(c, xcb_randr_delete_monitor_checked(c, connection_->root, name_));
        if (mode_) {
            // A CRTC the server would not turn off keeps the mode in use, so it stays too.
            if (!connection_->setCrtcLocked(crtc_, 0, 0, 0, output_))
                log("ERROR: virtual display: CRTC " + std::to_string(crtc_) + " could not be turned off");
            connection_->removeModeLocked(output_, mode_);
        }
        connection_->shrinkLocked(name_);
    }

    // The output's, when a CRTC shows the monitor (X names such a monitor by its first output), else the
    // monitor's name atom.
    uint32_t displayID() const override { return displayID_; }

    bool applySettings(const VirtualMonitorSettings& settings) override {
        const auto pixels = virtualMonitorPixels(settings, descriptor_);
        if (!pixels) return false;
        const auto [width, height] = *pixels;
        std::lock_guard guard(connection_->mutex);
        ServerGrab grab(connection_->connection);
        // Which way the monitor is shown is settled by its first settings: its display ID depends on it.
        if (!shown_) {
            if (auto spare = connection_->spareOutputLocked()) {
                output_ = spare->first;
                crtc_ = spare->second;
                if (applyOnCrtcLocked(width, height, settings)) return true;
                output_ = crtc_ = 0;
            }
        } else if (mode_) {
            return applyOnCrtcLocked(width, height, settings);
        }
        return applyAsMonitorLocked(width, height, settings);
    }

    std::vector<ScaledDisplayMode> modes() override {
        if (auto mode = currentMode()) return {*mode};
        return {};
    }

    std::optional<ScaledDisplayMode> currentMode() override {
        std::lock_guard guard(connection_->mutex);
        const Layout layout = connection_->readLocked();
        const ListedMonitor* shown = layout.find(name_);
        if (!shown || !settings_) return std::nullopt;
        return ScaledDisplayMode{settings_->pointsWide, settings_->pointsHigh, shown->rect.width, shown->rect.height,
                                 settings_->refreshRate};
    }

    int selectMode(const ScaledDisplayMode& mode) override {
        VirtualMonitorSettings settings{mode.width, mode.height, mode.refreshRate, modePixelsPerPoint(mode)};
        return applySettings(settings) ? 0 : XCB_VALUE;
    }

private:
    // Where the monitor goes at `width` x `height`: where it is, else beside everything else and level
    // with the primary monitor. False when the framebuffer cannot hold it.
    bool placeLocked(const Layout& layout, int32_t width, int32_t height, Rect& rect) {
        rect = {0, 0, width, height};
        if (const ListedMonitor* shown = layout.find(name_)) {
            rect.x = shown->rect.x;
            rect.y = shown->rect.y;
        } else {
            rect.x = layout.extent(name_, crtc_).first;
            for (const auto& monitor : layout.monitors)
                if (monitor.primary) rect.y = monitor.rect.y;
        }
        const auto [otherWidth, otherHeight] = layout.extent(name_, crtc_);
        const int32_t needWidth = std::max(otherWidth, rect.right());
        const int32_t needHeight = std::max(otherHeight, rect.bottom());
        if (needWidth > layout.screenWidth || needHeight > layout.screenHeight) {
            if (connection_->resizeScreenLocked(std::max(needWidth, layout.screenWidth),
                                                std::max(needHeight, layout.screenHeight)))
                return false;
        }
        return true;
    }

    xcb_randr_monitor_info_t monitorInfo(const Rect& rect) const {
        return randrMonitorInfo(name_, false, {rect.x, rect.y, rect.width, rect.height},
                                uint32_t(std::lround(std::max(0.0, descriptor_.sizeInMillimeters.width))),
                                uint32_t(std::lround(std::max(0.0, descriptor_.sizeInMillimeters.height))));
    }

    // A mode of its own on a spare output's CRTC, under a monitor of its name over that output: the
    // server keeps the pointer on what CRTCs show, so this is the way for it to go onto the monitor.
    // A new size or rate is a new mode on the same CRTC.
    bool applyOnCrtcLocked(int32_t width, int32_t height, const VirtualMonitorSettings& settings) {
        xcb_connection_t* c = connection_->connection;
        const Layout layout = connection_->readLocked();
        Rect rect;
        if (!placeLocked(layout, width, height, rect)) return false;
        const double refresh = settings.refreshRate > 0 ? settings.refreshRate : 60;
        const xcb_randr_mode_t mode = connection_->addModeLocked(output_, width, height, refresh);
        if (!mode || !connection_->setCrtcLocked(crtc_, rect.x, rect.y, mode, output_)) {
            if (mode) connection_->removeModeLocked(output_, mode);
            connection_->shrinkLocked(0);
            return false;
        }
        connection_->shownBefore.insert(output_);
        // No rectangle of its own: the server then follows the CRTC for where the monitor is (a move
        // by the display configuration gives it one; the next settings take it back).
        if (layout.find(name_)) randrMonitorRequest(c, xcb_randr_delete_monitor_checked(c, connection_->root, name_));
        if (randrMonitorRequest(c, setRandrMonitor(c, connection_->root, monitorInfo({}), {output_}))) {
            // Back to what it was: its old mode, or off.
            connection_->setCrtcLocked(crtc_, rect.x, rect.y, mode_, output_);
            if (mode_) randrMonitorRequest(c, setRandrMonitor(c, connection_->root, monitorInfo({}), {output_}));
            connection_->removeModeLocked(output_, mode);
            connection_->shrinkLocked(mode_ ? 0 : name_);
            return false;
        }
        if (mode_) connection_->removeModeLocked(output_, mode_);
        mode_ = mode;
        shown_ = true;
        displayID_ = output_;
        settings_ = settings;
        connection_->shrinkLocked(0);  // a smaller monitor gives back its room
        return true;
    }

    // A monitor without outputs over framebuffer room no CRTC shows.
    bool applyAsMonitorLocked(int32_t width, int32_t height, const VirtualMonitorSettings& settings) {
        xcb_connection_t* c = connection_->connection;
        const Layout layout = connection_->readLocked();
        Rect rect;
        if (!placeLocked(layout, width, height, rect)) return false;
        // The server takes no second monitor of one name: the old one goes first.
        const bool listed = layout.find(name_) != nullptr;
        if (listed) randrMonitorRequest(c, xcb_randr_delete_monitor_checked(c, connection_->root, name_));
        if (randrMonitorRequest(c, setRandrMonitor(c, connection_->root, monitorInfo(rect), {}))) {
            connection_->shrinkLocked(name_);
            return false;
        }
        shown_ = true;
        settings_ = settings;
        if (listed) connection_->shrinkLocked(0);  // a smaller monitor gives back its room
        return true;
    }

    std::shared_ptr<Connection> connection_;
    VirtualMonitorDescriptor descriptor_;
    xcb_atom_t name_ = 0;
    bool shown_ = false;              // its first settings were applied
    xcb_randr_output_t output_ = 0;   // the spare output and CRTC showing it, with its mode
    xcb_randr_crtc_t crtc_ = 0;
    xcb_randr_mode_t mode_ = 0;
    std::atomic<uint32_t> displayID_;
    std::optional<VirtualMonitorSettings> settings_;  // the settings last applied
};

RandrVirtualMonitors::RandrVirtualMonitors(const std::string& displayName, std::function<double()> desktopScale)
    : desktopScale_(std::move(desktopScale)) {
    const auto [c, screen] = connectRandr15(displayName);
    if (!c) return;
    auto connection = std::make_shared<Connection>();
    connection->connection = c;
    connection->root = screen->root;
    connection->millimetresPerPixelX = double(screen->width_in_millimeters) / std::max<int>(1, screen->width_in_pixels);
    connection->millimetresPerPixelY = double(screen->height_in_millimeters) / std::max<int>(1, screen->height_in_pixels);
    // A server that sizes its screen by its output's mode (Xephyr) lists that output and its CRTC only once
    // a client asked it to look for outputs; every later read takes what it knows.
    free(xcb_randr_get_screen_resources_reply(c, xcb_randr_get_screen_resources(c, screen->root), nullptr));
    connection_ = std::move(connection);
}

RandrVirtualMonitors::~RandrVirtualMonitors() = default;

std::string RandrVirtualMonitors::monitorName(const VirtualMonitorDescriptor& descriptor) {
    char identity[40];
    std::snprintf(identity, sizeof identity, " [%04X:%04X:%08X]", descriptor.vendorID, descriptor.productID,
                  descriptor.serial);
    return descriptor.name + identity;
}

double RandrVirtualMonitors::pixelsPerPoint(double) {
    const double scale = desktopScale_ ? desktopScale_() : 1.0;
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

std::unique_ptr<VirtualMonitor> RandrVirtualMonitors::make(const VirtualMonitorDescriptor& descriptor) {
    if (!connection_) return nullptr;
    const std::string name = monitorName(descriptor);
    std::lock_guard guard(connection_->mutex);
    xcb_connection_t* c = connection_->connection;
    auto atom = ownReply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()), nullptr));
    if (!atom) return nullptr;
    return std::make_unique<Monitor>(connection_, descriptor, atom->atom);
}

}  // namespace velkora
