#pragma once
// The monitors of an X server through RandR 1.5 (GetMonitors). A monitor's display ID is its first
// output's XID, or its name atom when it has no output; bounds are shifted so the primary monitor (the
// first one when none is marked) starts at (0, 0).
#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/displays/MonitorListing.h"

namespace velkora {

class RandrMonitorList final : public MonitorListing {
public:
    // Connects to `display` (":N"; empty: $DISPLAY) on the first call.
    explicit RandrMonitorList(std::string display);
    ~RandrMonitorList() override;
    Result<std::vector<MonitorDescription>> monitors() override;

    // The listing over a connection the caller owns.
    static Result<std::vector<MonitorDescription>> read(xcb_connection_t* connection, xcb_window_t root);
    // Fills each listed monitor's persistent ID (its first output's EDID, else that output's name, else
    // the monitor's name); monitors the server no longer lists keep none.
    static void readPersistentIDs(xcb_connection_t* connection, xcb_window_t root, std::vector<MonitorDescription>& monitors);

private:
    std::string display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

}  // namespace velkora
