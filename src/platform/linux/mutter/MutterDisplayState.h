#pragma once
// The compositor's monitors as its display configuration service tells them (GetCurrentState): each
// monitor's connector, maker, product and serial, its modes and the current one, and where the logical
// monitors lie on the desktop. A monitor is named by a display ID made from its connector (stable while it
// is connected, the same after a restart) and a persistent ID made from its maker, product and serial.
// Replies are outside bytes: anything missing or of the wrong type is an error, or leaves that monitor out.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/displays/MonitorListing.h"

namespace velkora {

struct MutterMode {
    std::string id;
    int width = 0;
    int height = 0;
    double refreshRate = 0;
    bool current = false;
    bool preferred = false;
};

struct MutterMonitor {
    std::string connector;
    std::string vendor;
    std::string product;
    std::string serial;
    std::string displayName;  // the compositor's name for people; the connector when it gives none
    bool builtin = false;
    std::vector<MutterMode> modes;
    const MutterMode* currentMode() const;
};

struct MutterLogicalMonitor {
    int x = 0;
    int y = 0;
    double scale = 1;
    uint32_t transform = 0;
    bool primary = false;
    std::vector<std::string> connectors;
    bool operator==(const MutterLogicalMonitor&) const = default;
};

struct MutterDisplayState {
    uint32_t serial = 0;
    std::vector<MutterMonitor> monitors;
    std::vector<MutterLogicalMonitor> logicalMonitors;

    // Asks the service on `bus`.
    static Result<MutterDisplayState> read(sd_bus* bus);
    // Asks the service on this thread's connection to the session bus.
    static Result<MutterDisplayState> readFromSessionBus();
    // Parses a GetCurrentState reply.
    static Result<MutterDisplayState> parse(sd_bus_message* reply);

    // The monitors that are shown (a current mode and a place on the desktop), in the service's order.
    std::vector<MonitorDescription> descriptions() const;
    // The monitor shown under `displayID`, or null.
    const MutterMonitor* monitor(uint32_t displayID) const;
};

// The display ID of the monitor on `connector`; never 0.
uint32_t mutterDisplayID(const std::string& connector);

}  // namespace velkora
