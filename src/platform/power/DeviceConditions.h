#pragma once
// How hard the machine is pressed: its thermal state and whether the user chose to save power. Each
// reading asks the system afresh; callers decide how often. Callable from any thread.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace velkora {

enum class DeviceThermalState { nominal, fair, serious, critical };

class DeviceConditionsReader {
public:
    virtual ~DeviceConditionsReader() = default;
    virtual DeviceThermalState thermalState() = 0;
    // The system runs in its power-saving mode.
    virtual bool lowPowerMode() = 0;
};

// The kernel's thermal zones against their trip points: a zone at or above a "passive" trip is serious,
// at or above a "hot" or "critical" trip critical; the worst zone counts; no zone or no trip reached is
// nominal. Power-saving mode is power-profiles-daemon's active profile "power-saver"; no daemon (or no
// bus) reads as off.
class LinuxDeviceConditions final : public DeviceConditionsReader {
public:
    // `thermalRoot` stands for /sys/class/thermal and `busAddress` for the system bus (tests bring their
    // own).
    explicit LinuxDeviceConditions(std::filesystem::path thermalRoot = "/sys/class/thermal",
                                   std::optional<std::string> busAddress = std::nullopt,
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(500));
    DeviceThermalState thermalState() override;
    bool lowPowerMode() override;

private:
    std::filesystem::path thermalRoot_;
    std::optional<std::string> busAddress_;
    std::chrono::milliseconds timeout_;
};

DeviceConditionsReader& systemDeviceConditions();

}  // namespace velkora
