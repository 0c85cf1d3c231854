#include "platform/linux/x11/displays/RandrDisplayConfiguration.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>

#include "platform/linux/x11/displays/RandrMonitorRequests.h"

namespace velkora {

namespace {

struct RootRect {
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    bool operator==(const RootRect&) const = default;
};

bool isBuiltinName(const std::string& name) {
    return name.rfind("eDP", 0) == 0 || name.rfind("LVDS", 0) == 0 || name.rfind("DSI", 0) == 0;
}

struct CrtcState {
    RootRect rect;
    xcb_randr_mode_t mode = 0;
    uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0;
    std::vector<xcb_randr_output_t> outputs;
};

}  // namespace

// One monitor as read, with the facts derived from the whole reading.
struct RandrDisplayConfiguration::MonitorState {
    DisplayID id = 0;
    xcb_atom_t nameAtom = 0;
    std::string name;
    bool primary = false;
    bool automatic = false;
    RootRect rect;
    uint32_t widthMM = 0, heightMM = 0;
    std::vector<xcb_randr_output_t> outputs;
    xcb_randr_crtc_t crtc = 0;
    bool online = true;
    bool active = true;
    std::optional<DisplayMode> mode;
    DisplayID mirrors = 0;
    bool builtin = false;
};


struct RandrDisplayConfiguration::Topology {
    std::vector<MonitorState> monitors;  // listed monitors first, then connected outputs without one
    std::map<xcb_randr_crtc_t, CrtcState> crtcs;
    std::map<xcb_randr_output_t, std::vector<xcb_randr_mode_t>> outputModes;
    std::map<xcb_randr_mode_t, DisplayMode> modes;
    xcb_timestamp_t configTimestamp = 0;
    int32_t originX = 0, originY = 0;  // the main display's root position
    DisplayID main = 0;
    uint16_t screenWidth = 0, screenHeight = 0;
    uint16_t maxWidth = 0, maxHeight = 0;

    const MonitorState* find(DisplayID id) const {
        for (const auto& monitor : monitors)
            if (monitor.id == id) return &monitor;
        return nullptr;
    }
};

struct RandrDisplayConfiguration::ChangeSet {
    std::map<DisplayID, DisplayPoint> origins;
    std::map<DisplayID, DisplayMode> modes;
    std::map<DisplayID, DisplayID> mirrors;
};

class RandrDisplayConfiguration::Transaction final : public DisplayConfigurationTransaction {
public:
    explicit Transaction(RandrDisplayConfiguration& owner) : owner_(owner) {}
    int configureOrigin(DisplayID display, int32_t x, int32_t y) override {
        changes_.origins[display] = {double(x), double(y)};
        return 0;
    }
    int configureMode(DisplayID display, const DisplayMode& mode) override {
        changes_.modes[display] = mode;
        return 0;
    }
    int configureMirror(DisplayID display, DisplayID of) override {
        changes_.mirrors[display] = of;
        return 0;
    }
    int complete(DisplayConfigureOption) override {
        std::lock_guard guard(owner_.mutex_);
        return owner_.applyLocked(changes_);
    }
    void cancel() override { changes_ = {}; }

private:
    RandrDisplayConfiguration& owner_;
    ChangeSet changes_;
};

RandrDisplayConfiguration::RandrDisplayConfiguration(const std::string& displayName) {
    const auto [connection, screen] = connectRandr15(displayName);
    if (!connection) return;
    root_ = screen->root;
    millimetresPerPixelX_ = double(screen->width_in_millimeters) / std::max<int>(1, screen->width_in_pixels);
    millimetresPerPixelY_ = double(screen->height_in_millimeters) / std::max<int>(1, screen->height_in_pixels);
    connection_ = connection;
}

RandrDisplayConfiguration::~RandrDisplayConfiguration() {
    if (connection_) xcb_disconnect(connection_);
}

std::unique_ptr<RandrDisplayConfiguration::Topology> RandrDisplayConfiguration::readLocked() {
    auto topology = std::make_unique<Topology>();
    if (!connection_) return topology;
    xcb_connection_t* c = connection_;

    auto geometry = ownReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, root_), nullptr));
    if (geometry) {
        topology->screenWidth = geometry->width;
        topology->screenHeight = geometry->height;
    }
    auto range = ownReply(xcb_randr_get_screen_size_range_reply(c, xcb_randr_get_screen_size_range(c, root_), nullptr));
    if (range) {
        topology->maxWidth = range->max_width;
        topology->maxHeight = range->max_height;
    }
    auto resources = ownReply(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root_), nullptr));
    if (!resources) return topology;
    topology->configTimestamp = resources->config_timestamp;

    const xcb_randr_mode_info_t* modeInfos = xcb_randr_get_screen_resources_current_modes(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(resources.get()); ++i) {
        const auto& info = modeInfos[i];
        const double dots = double(info.htotal) * double(info.vtotal);
        topology->modes[info.id] = DisplayMode{info.id, info.width, info.height, dots > 0 ? info.dot_clock / dots : 0};
    }

    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(resources.get()); ++i) {
        auto info = ownReply(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), nullptr));
        if (!info) continue;
        CrtcState crtc;
        crtc.rect = {info->x, info->y, info->width, info->height};
        crtc.mode = info->mode;
        crtc.rotation = info->rotation;
        const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(info.get());
        crtc.outputs.assign(outputs, outputs + xcb_randr_get_crtc_info_outputs_length(info.get()));
        topology->crtcs[crtcs[i]] = crtc;
    }

    struct OutputState {
        bool connected = false;
        xcb_randr_crtc_t crtc = 0;
        std::string name;
    };
    std::map<xcb_randr_output_t, OutputState> outputStates;
    std::vector<xcb_randr_output_t> outputOrder;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources.get()); ++i) {
        auto info = ownReply(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
        if (!info) continue;
        OutputState state;
        state.connected = info->connection == XCB_RANDR_CONNECTION_CONNECTED;
        state.crtc = info->crtc;
        state.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                          xcb_randr_get_output_info_name_length(info.get()));
        const xcb_randr_mode_t* modes = xcb_randr_get_output_info_modes(info.get());
        topology->outputModes[outputs[i]].assign(modes, modes + xcb_randr_get_output_info_modes_length(info.get()));
        outputStates[outputs[i]] = state;
        outputOrder.push_back(outputs[i]);
    }

    auto monitors = ownReply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root_, 0), nullptr));
    if (monitors) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* info = it.data;
            MonitorState monitor;
            monitor.nameAtom = info->name;
            monitor.primary = info->primary;
            monitor.automatic = info->automatic;
            monitor.rect = {info->x, info->y, info->width, info->height};
            monitor.widthMM = info->width_in_millimeters;
            monitor.heightMM = info->height_in_millimeters;
            const xcb_randr_output_t* ids = xcb_randr_monitor_info_outputs(info);
            monitor.outputs.assign(ids, ids + xcb_randr_monitor_info_outputs_length(info));
            monitor.id = monitor.outputs.empty() ? info->name : monitor.outputs.front();
            auto atom = ownReply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, info->name), nullptr));
            if (atom) monitor.name.assign(xcb_get_atom_name_name(atom.get()), xcb_get_atom_name_name_length(atom.get()));
            topology->monitors.push_back(std::move(monitor));
        }
    }

    // Outputs that are connected but shown by no monitor are online displays that are not active.
    for (xcb_randr_output_t output : outputOrder) {
        const auto& state = outputStates[output];
        if (!state.connected) continue;
        bool listed = std::any_of(topology->monitors.begin(), topology->monitors.end(), [&](const MonitorState& m) {
            return std::find(m.outputs.begin(), m.outputs.end(), output) != m.outputs.end();
        });
        if (listed) continue;
        MonitorState monitor;
        monitor.id = output;
        monitor.name = state.name;
        monitor.outputs = {output};
        monitor.rect = {};
        monitor.automatic = true;
        topology->monitors.push_back(std::move(monitor));
    }

    for (auto& monitor : topology->monitors) {
        if (monitor.outputs.empty()) {
            // One of the desktop's own monitors: shown for as long as it is listed, with its size as mode.
            monitor.mode = DisplayMode{0, monitor.rect.width, monitor.rect.height, 0};
            continue;
        }
        auto output = outputStates.find(monitor.outputs.front());
        if (output == outputStates.end()) {
            monitor.online = monitor.active = false;
            continue;
        }
        monitor.crtc = output->second.crtc;
        monitor.builtin = isBuiltinName(output->second.name);
        auto crtc = topology->crtcs.find(monitor.crtc);
        monitor.active = crtc != topology->crtcs.end() && crtc->second.mode != 0 && !(monitor.rect == RootRect{});
        // An output a CRTC scans out is a display of the desktop even when nothing is plugged into it
        // (a virtual display on a spare output).
        monitor.online = output->second.connected || monitor.active;
        if (monitor.active) {
            auto mode = topology->modes.find(crtc->second.mode);
            if (mode != topology->modes.end()) monitor.mode = mode->second;
        }
    }

    // The main display: the primary monitor, else the first shown one.
    const MonitorState* main = nullptr;
    for (const auto& monitor : topology->monitors)
        if (monitor.primary && monitor.active) main = &monitor;
    for (const auto& monitor : topology->monitors)
        if (!main && monitor.active) main = &monitor;
    if (main) {
        topology->main = main->id;
        topology->originX = main->rect.x;
        topology->originY = main->rect.y;
    }

    // Mirror sets: shown monitors on one CRTC or with one rectangle.
    auto& list = topology->monitors;
    std::vector<size_t> group(list.size());
    std::iota(group.begin(), group.end(), 0);
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            if (!list[i].active || !list[j].active) continue;
            bool sameCrtc = list[i].crtc && list[i].crtc == list[j].crtc;
            if (sameCrtc || list[i].rect == list[j].rect) {
                group[i] = group[j];
                break;
            }
        }
    for (size_t i = 0; i < list.size(); ++i) {
        DisplayID master = 0;
        bool members = false;
        for (size_t j = 0; j < list.size(); ++j) {
            if (group[j] != group[i]) continue;
            if (j != i) members = true;
            if (list[j].id == topology->main) master = list[j].id;
        }
        if (!members) continue;
        if (master == 0)
            for (size_t j = 0; j < list.size(); ++j)
                if (group[j] == group[i] && (master == 0 || list[j].id < master)) master = list[j].id;
        if (master != list[i].id) list[i].mirrors = master;
    }
    return topology;
}

std::vector<DisplayID> RandrDisplayConfiguration::activeDisplays() {
    return listLocked([](const MonitorState& monitor) { return monitor.active; });
}

std::vector<DisplayID> RandrDisplayConfiguration::onlineDisplays() {
    return listLocked([](const MonitorState& monitor) { return monitor.online; });
}

template <class Keep>
std::vector<DisplayID> RandrDisplayConfiguration::listLocked(Keep keep) {
    std::lock_guard guard(mutex_);
    std::vector<DisplayID> ids;
    const auto topology = readLocked();
    for (const auto& monitor : topology->monitors)
        if (keep(monitor)) ids.push_back(monitor.id);
    return ids;
}

DisplayID RandrDisplayConfiguration::mainDisplay() {
    std::lock_guard guard(mutex_);
    return readLocked()->main;
}

DisplayFacts RandrDisplayConfiguration::facts(DisplayID display) {
    std::lock_guard guard(mutex_);
    auto topology = readLocked();
    const MonitorState* monitor = topology->find(display);
    if (!monitor) return {};
    DisplayFacts facts;
    facts.isOnline = monitor->online;
    facts.isActive = monitor->active;
    if (monitor->active)
        facts.bounds = {double(monitor->rect.x - topology->originX), double(monitor->rect.y - topology->originY),
                        double(monitor->rect.width), double(monitor->rect.height)};
    facts.mode = monitor->mode;
    facts.inMirrorSet = monitor->mirrors ? 1 : 0;
    facts.mirrors = monitor->mirrors;
    facts.isMain = display == topology->main;
    facts.isBuiltin = monitor->builtin;
    facts.name = monitor->name;
    return facts;
}

std::vector<DisplayMode> RandrDisplayConfiguration::modes(DisplayID display) {
    std::lock_guard guard(mutex_);
    auto topology = readLocked();
    const MonitorState* monitor = topology->find(display);
    std::vector<DisplayMode> modes;
    if (!monitor || monitor->outputs.empty()) return modes;
    for (xcb_randr_mode_t id : topology->outputModes[monitor->outputs.front()]) {
        auto mode = topology->modes.find(id);
        if (mode != topology->modes.end()) modes.push_back(mode->second);
    }
    return modes;
}

std::unique_ptr<DisplayConfigurationTransaction> RandrDisplayConfiguration::beginConfiguration() {
    if (!connection_) return nullptr;
    return std::make_unique<Transaction>(*this);
}

int RandrDisplayConfiguration::applyLocked(const ChangeSet& changes) {
    xcb_connection_t* c = connection_;
    auto topology = readLocked();
    struct Target {
        const MonitorState* monitor;
        RootRect rect;
        xcb_randr_mode_t mode;
    };
    std::vector<Target> targets;
    for (const auto& monitor : topology->monitors) {
        if (!monitor.active) continue;
        auto crtc = topology->crtcs.find(monitor.crtc);
        targets.push_back({&monitor, monitor.rect, crtc == topology->crtcs.end() ? 0u : crtc->second.mode});
    }
    auto target = [&](DisplayID id) -> Target* {
        for (auto& t : targets)
            if (t.monitor->id == id) return &t;
        return nullptr;
    };
    for (const auto& [id, mode] : changes.modes) {
        Target* t = target(id);
        if (!t) return XCB_RANDR_BAD_OUTPUT;
        if (t->monitor->crtc) {
            if (!topology->modes.count(mode.id)) return XCB_RANDR_BAD_MODE;
            t->mode = mode.id;
        }
        t->rect.width = mode.width;
        t->rect.height = mode.height;
    }
    for (const auto& [id, origin] : changes.origins) {
        Target* t = target(id);
        if (!t) return XCB_RANDR_BAD_OUTPUT;
        t->rect.x = int32_t(origin.x) + topology->originX;
        t->rect.y = int32_t(origin.y) + topology->originY;
    }
    for (const auto& [id, of] : changes.mirrors) {
        Target* t = target(id);
        if (!t) return XCB_RANDR_BAD_OUTPUT;
        if (of) {
            Target* master = target(of);
            if (!master) return XCB_RANDR_BAD_OUTPUT;
            t->rect.x = master->rect.x;
            t->rect.y = master->rect.y;
        } else if (t->monitor->mirrors) {
            // Leaving a mirror set: the display goes to the right of everything else.
            int32_t right = 0;
            for (const auto& other : targets)
                if (&other != t) right = std::max(right, other.rect.x + other.rect.width);
            t->rect.x = right;
        }
    }

    // No display may sit at a negative root position: shift the whole desktop instead.
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = 0, maxY = 0;
    for (const auto& t : targets) {
        minX = std::min(minX, t.rect.x);
        minY = std::min(minY, t.rect.y);
    }
    if (targets.empty()) return 0;
    for (auto& t : targets) {
        t.rect.x -= minX;
        t.rect.y -= minY;
        maxX = std::max(maxX, t.rect.x + t.rect.width);
        maxY = std::max(maxY, t.rect.y + t.rect.height);
    }
    if (maxX > topology->maxWidth || maxY > topology->maxHeight || maxX > 32767 || maxY > 32767)
        return XCB_RANDR_BAD_CRTC;

    auto resizeScreen = [&](int32_t width, int32_t height) {
        return randrErrorCode(c, xcb_randr_set_screen_size_checked(c, root_, uint16_t(width), uint16_t(height),
                                                              uint32_t(std::lround(width * millimetresPerPixelX_)),
                                                              uint32_t(std::lround(height * millimetresPerPixelY_))));
    };
    const bool grows = maxX > topology->screenWidth || maxY > topology->screenHeight;
    if (grows) {
        if (int error = resizeScreen(std::max<int32_t>(maxX, topology->screenWidth),
                                     std::max<int32_t>(maxY, topology->screenHeight)))
            return error;
    }

    for (const auto& t : targets) {
        const MonitorState& monitor = *t.monitor;
        const bool moved = !(t.rect == monitor.rect);
        auto crtc = topology->crtcs.find(monitor.crtc);
        if (crtc != topology->crtcs.end() && (moved || t.mode != crtc->second.mode)) {
            const auto& outs = crtc->second.outputs;
            auto reply = ownReply(xcb_randr_set_crtc_config_reply(
                c,
                xcb_randr_set_crtc_config(c, monitor.crtc, XCB_CURRENT_TIME, topology->configTimestamp,
                                          int16_t(t.rect.x), int16_t(t.rect.y), t.mode, crtc->second.rotation,
                                          uint32_t(outs.size()), outs.data()),
                nullptr));
            if (!reply) return XCB_RANDR_BAD_CRTC;
            if (reply->status != XCB_RANDR_SET_CONFIG_SUCCESS) return 100 + reply->status;
        }
        if (!monitor.automatic && moved) {
            const auto info = randrMonitorInfo(monitor.nameAtom, monitor.primary,
                                               {int32_t(t.rect.x), int32_t(t.rect.y), int32_t(t.rect.width), int32_t(t.rect.height)},
                                               monitor.widthMM, monitor.heightMM);
            // The server refuses a second monitor of one name: the old one goes first.
            if (int error = randrMonitorRequest(c, xcb_randr_delete_monitor_checked(c, root_, monitor.nameAtom))) return error;
            if (int error = randrMonitorRequest(c, setRandrMonitor(c, root_, info, monitor.outputs))) return error;
        }
    }

    if (maxX < topology->screenWidth || maxY < topology->screenHeight) {
        // Shrinking is a tidy-up: a refusal leaves unused room, never a wrong arrangement.
        resizeScreen(maxX, maxY);
    }
    return 0;
}

}  // namespace velkora
