#include "platform/linux/mutter/MutterMonitorsConfig.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>

namespace velkora {

namespace {

const MutterMonitor* monitorOn(const MutterDisplayState& state, const std::string& connector) {
    for (const auto& monitor : state.monitors)
        if (monitor.connector == connector) return &monitor;
    return nullptr;
}

Result<std::string> modeFor(const MutterMonitor& monitor, const MutterArrangement& arrangement) {
    auto asked = arrangement.modes.find(monitor.connector);
    if (asked == arrangement.modes.end()) {
        if (const MutterMode* current = monitor.currentMode()) return current->id;
        return failure("monitor " + monitor.connector + " has no current mode", EINVAL);
    }
    const MutterModeRequest& want = asked->second;
    for (const auto& mode : monitor.modes)
        if (mode.width == want.width && mode.height == want.height &&
            (want.refreshRate <= 0 || std::fabs(mode.refreshRate - want.refreshRate) < 0.5))
            return mode.id;
    return failure("monitor " + monitor.connector + " has no mode " + std::to_string(want.width) + "x" +
                       std::to_string(want.height),
                   EINVAL);
}

}  // namespace

Result<std::vector<MutterLogicalMonitorConfig>> arrangedMonitors(const MutterDisplayState& state,
                                                                 const MutterArrangement& arrangement) {
    const auto shown = state.descriptions();
    const auto main = mainOrFirstDisplay(shown);
    if (!main) return failure("the compositor shows no monitor", ENODEV);
    const auto onDesktop = [&](const std::string& connector) {
        return std::any_of(shown.begin(), shown.end(),
                           [&](const MonitorDescription& d) { return d.displayID == mutterDisplayID(connector); });
    };
    for (const auto& [connector, place] : arrangement.origins)
        if (!onDesktop(connector)) return failure("monitor " + connector + " is not on the desktop", ENODEV);
    for (const auto& [connector, mode] : arrangement.modes)
        if (!onDesktop(connector)) return failure("monitor " + connector + " is not on the desktop", ENODEV);

    std::vector<MutterLogicalMonitorConfig> configs;
    for (const auto& logical : state.logicalMonitors) {
        MutterLogicalMonitorConfig config{logical, {}};
        for (const auto& connector : logical.connectors) {
            const MutterMonitor* monitor = monitorOn(state, connector);
            if (!monitor) return failure("logical monitor shows an unknown monitor " + connector, EINVAL);
            auto mode = modeFor(*monitor, arrangement);
            if (!mode) return unexpected(mode.error());
            config.modeIDs.push_back(*mode);
            if (auto moved = arrangement.origins.find(connector); moved != arrangement.origins.end()) {
                config.logical.x = main->pixels.x + moved->second.x;
                config.logical.y = main->pixels.y + moved->second.y;
            }
        }
        configs.push_back(std::move(config));
    }
    if (configs.empty()) return failure("the compositor shows no monitor", ENODEV);
    int left = INT_MAX, top = INT_MAX;
    for (const auto& config : configs) {
        left = std::min(left, config.logical.x);
        top = std::min(top, config.logical.y);
    }
    for (auto& config : configs) {
        config.logical.x -= left;
        config.logical.y -= top;
    }
    return configs;
}

int appendTemporaryMonitorsConfig(sd_bus_message* m, uint32_t serial,
                                  const std::vector<MutterLogicalMonitorConfig>& logicalMonitors) {
    constexpr uint32_t kTemporary = 1;
    int r = sd_bus_message_append(m, "uu", serial, kTemporary);
    if (r < 0) return r;
    if ((r = sd_bus_message_open_container(m, 'a', "(iiduba(ssa{sv}))")) < 0) return r;
    for (const auto& config : logicalMonitors) {
        const MutterLogicalMonitor& logical = config.logical;
        if ((r = sd_bus_message_open_container(m, 'r', "iiduba(ssa{sv})")) < 0) return r;
        if ((r = sd_bus_message_append(m, "iidub", int32_t(logical.x), int32_t(logical.y), logical.scale,
                                       logical.transform, int(logical.primary))) < 0)
            return r;
        if ((r = sd_bus_message_open_container(m, 'a', "(ssa{sv})")) < 0) return r;
        for (size_t i = 0; i < logical.connectors.size() && i < config.modeIDs.size(); ++i)
            if ((r = sd_bus_message_append(m, "(ssa{sv})", logical.connectors[i].c_str(), config.modeIDs[i].c_str(), 0)) < 0)
                return r;
        if ((r = sd_bus_message_close_container(m)) < 0) return r;
        if ((r = sd_bus_message_close_container(m)) < 0) return r;
    }
    if ((r = sd_bus_message_close_container(m)) < 0) return r;
    return sd_bus_message_append(m, "a{sv}", 0);
}

}  // namespace velkora
