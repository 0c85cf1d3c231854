/*
 * Reads two device conditions on demand: how hot the machine is, from the kernel's thermal zone
 * files, and whether the power-saver profile is active, from a D-Bus service. Nothing is cached
 * between calls. Whatever cannot be read counts as the harmless answer, nominal or false, so
 * callers get no error.
 */
#include "platform/power/DeviceConditions.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/linux/dbus/SystemBus.h"

namespace velkora {
namespace {

// Empty when the file is missing, unreadable or does not start with a number; zoneState uses that
// to find the end of the trip points.
std::optional<long long> thermalNumberIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    long long value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

std::string thermalWordIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

// Takes the worst trip point the zone has reached. At 96000 with a passive trip at 95000 and a
// critical one at 105000 the result is serious; at 105000 it is critical. Other trip types, such
// as active, do not count.
DeviceThermalState zoneState(const std::filesystem::path& zone) {
    const auto temperature = thermalNumberIn(zone / "temp");
    if (!temperature) return DeviceThermalState::nominal;
    DeviceThermalState worst = DeviceThermalState::nominal;
    // Trip points are numbered from 0 without gaps.
    for (int trip = 0;; ++trip) {
        const std::string prefix = "trip_point_" + std::to_string(trip) + "_";
        const auto limit = thermalNumberIn(zone / (prefix + "temp"));
        if (!limit) break;
        if (*temperature < *limit) continue;
        const std::string type = thermalWordIn(zone / (prefix + "type"));
        // The loop goes on after a critical trip, so the passive case checks the rank first and
        // cannot lower the result.
        if (type == "hot" || type == "critical") worst = DeviceThermalState::critical;
        else if (type == "passive" && worst < DeviceThermalState::serious) worst = DeviceThermalState::serious;
    }
    return worst;
}

}  // namespace

LinuxDeviceConditions::LinuxDeviceConditions(std::filesystem::path thermalRoot, std::optional<std::string> busAddress,
                                             std::chrono::milliseconds timeout)
    : thermalRoot_(std::move(thermalRoot)), busAddress_(std::move(busAddress)), timeout_(timeout) {}

DeviceThermalState LinuxDeviceConditions::thermalState() {
    std::error_code error;
    DeviceThermalState worst = DeviceThermalState::nominal;
    // With the error code passed in, a missing directory gives an empty range instead of an
    // exception, and the result stays nominal.
    for (const auto& entry : std::filesystem::directory_iterator(thermalRoot_, error)) {
        if (entry.path().filename().string().rfind("thermal_zone", 0) != 0) continue;
        // Relies on the enumerators being declared in rising severity.
        worst = std::max(worst, zoneState(entry.path()));
    }
    return worst;
}

bool LinuxDeviceConditions::lowPowerMode() {
    auto bus = platform::linux_bus::openSystemBus(busAddress_);
    if (!bus) return false;
    // sd-bus counts in microseconds: 250 ms becomes 250,000. The limit holds for each call, so two
    // silent services can take twice as long.
    sd_bus_set_method_call_timeout(bus.value().get(), uint64_t(timeout_.count()) * 1000);
    // The daemon's current name first, then the name older releases own.
    struct Service {
        const char* name;
        const char* path;
    };
    for (const Service service : {Service{"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
                                  Service{"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"}}) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        char* profile = nullptr;
        const int r = sd_bus_get_property_string(bus.value().get(), service.name, service.path, service.name,
                                                 "ActiveProfile", &error, &profile);
        sd_bus_error_free(&error);
        // Only a failed read moves on to the next name; the first service that answers decides,
        // whatever its profile.
        if (r < 0) continue;
        const bool saver = profile && std::string(profile) == "power-saver";
        // sd-bus allocates the string and leaves it to the caller to free.
        std::free(profile);
        return saver;
    }
    return false;
}

// Built on first use and shared by all callers.
DeviceConditionsReader& systemDeviceConditions() {
    static LinuxDeviceConditions reader;
    return reader;
}

}  // namespace velkora
