#pragma once
// A monitors configuration for the compositor's display configuration service (ApplyMonitorsConfig),
// made from its current state: every logical monitor as the state shows it (place, scale, turn, primary,
// each monitor in its current mode), except the places and modes asked for. Places are asked in the
// desktop's global coordinates (the main display's corner at 0,0); the compositor's own coordinates
// start at the top left corner of everything shown, so the whole layout is shifted to start there.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/displays/MonitorListing.h"
#include "platform/linux/mutter/MutterDisplayState.h"

namespace velkora {

// A logical monitor to apply: its place, scale, turn and monitors, and each monitor's mode.
struct MutterLogicalMonitorConfig {
    MutterLogicalMonitor logical;
    std::vector<std::string> modeIDs;  // one for each of `logical.connectors`
    bool operator==(const MutterLogicalMonitorConfig&) const = default;
};

struct MutterModeRequest {
    int width = 0;
    int height = 0;
    double refreshRate = 0;  // 0: any
};

struct MutterPlace {
    int x = 0;
    int y = 0;
};

struct MutterArrangement {
    std::map<std::string, MutterPlace> origins;       // by connector, in global coordinates
    std::map<std::string, MutterModeRequest> modes;  // by connector
};

// The logical monitors to apply; an error when a connector asked for is not shown, or has no such mode.
Result<std::vector<MutterLogicalMonitorConfig>> arrangedMonitors(const MutterDisplayState& state,
                                                                 const MutterArrangement& arrangement);

// Appends ApplyMonitorsConfig's arguments: the state's serial, the temporary method (nothing is written
// for the next login) and the logical monitors; a negative sd-bus code when the message refuses them.
int appendTemporaryMonitorsConfig(sd_bus_message* message, uint32_t serial,
                                  const std::vector<MutterLogicalMonitorConfig>& logicalMonitors);

}  // namespace velkora
