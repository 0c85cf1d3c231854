#pragma once
// systemd's manager on a private bus, answering GetUnitFileState from a table the test sets (a unit not in
// the table is an error, as for a unit systemd does not know), where a unit named on a line of
// `maskedUnitsFile` (when set: the file a stand-in systemctl keeps) reads "masked". Tests that use it link
// libsystemd.
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <optional>

#include "support/BusObjectServer.h"

namespace velkora::testing {

struct StandInSystemd {
    explicit StandInSystemd(const PrivateBus& bus)
        : server(std::in_place, bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                 kVtable, this) {}
    void setUnitFileState(const std::string& unit, const std::string& state) {
        std::lock_guard guard(lock);
        states[unit] = state;
    }
    static int unitFileState(sd_bus_message* call, void* self, sd_bus_error* error) {
        auto* systemd = static_cast<StandInSystemd*>(self);
        const char* unit = nullptr;
        if (sd_bus_message_read(call, "s", &unit) < 0) return -EINVAL;
        std::string state;
        {
            std::lock_guard guard(systemd->lock);
            auto found = systemd->states.find(unit);
            if (found == systemd->states.end())
                return sd_bus_error_set(error, "org.freedesktop.systemd1.NoSuchUnit", "no such unit");
            state = found->second;
            if (systemd->maskedUnitsFile) {
                std::ifstream masked(*systemd->maskedUnitsFile);
                for (std::string line; std::getline(masked, line);)
                    if (line == unit) state = "masked";
            }
        }
        return sd_bus_reply_method_return(call, "s", state.c_str());
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetUnitFileState", "s", "s", &StandInSystemd::unitFileState, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    std::mutex lock;
    std::map<std::string, std::string> states;
    std::optional<std::string> maskedUnitsFile;  // set before the program asks
    std::optional<BusObjectServer> server;  // last: it stops answering before the table goes
};

}  // namespace velkora::testing
