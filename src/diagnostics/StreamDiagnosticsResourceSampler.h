#pragma once
// This process's resources as each diagnostics window ends: its CPU share since the sample before, its
// memory footprint, the thermal state and the power-saving mode. Linux gives a process no thermal state
// of its own, so that reads unknown; the power-saving mode is the desktop's power profile.
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/WireEnum.h"

namespace velkora {

enum class DiagnosticsThermalState { nominal, fair, serious, critical, unknown };
template <>
struct WireEnumTraits<DiagnosticsThermalState> {
    static constexpr std::array<std::string_view, 5> raw{"nominal", "fair", "serious", "critical", "unknown"};
};
enum class DiagnosticsBatteryState { unplugged, charging, full, unknown };
template <>
struct WireEnumTraits<DiagnosticsBatteryState> {
    static constexpr std::array<std::string_view, 4> raw{"unplugged", "charging", "full", "unknown"};
};

struct StreamDiagnosticsResourceSample {
    std::optional<double> processCPUPercent;  // of one core; above 100 on several
    std::optional<double> memoryFootprintMB;
    DiagnosticsThermalState thermalState = DiagnosticsThermalState::unknown;
    bool lowPowerMode = false;
    std::optional<DiagnosticsBatteryState> batteryState;  // never filled here
    std::optional<double> sampleIntervalSeconds;
    bool operator==(const StreamDiagnosticsResourceSample&) const = default;

    nlohmann::ordered_json toJSON() const;
    // None without "thermalState" or "lowPowerMode", or with a value of the wrong kind.
    static std::optional<StreamDiagnosticsResourceSample> fromJSON(const nlohmann::json& object);
};

class StreamDiagnosticsResourceSampler {
public:
    // Where the figures come from; each may be left empty (the figure is then absent, or off).
    struct Sources {
        std::function<std::optional<double>()> cpuSeconds;         // user plus system time of the process
        std::function<double()> uptimeSeconds;                      // the monotonic clock
        std::function<std::optional<double>()> memoryFootprintMB;  // anonymous resident memory plus swap
        std::function<bool()> lowPowerMode;
    };
    // getrusage, the uptime clock and /proc/self/smaps_rollup; `lowPowerMode` as given.
    static Sources system(std::function<bool()> lowPowerMode);
    // Anonymous resident memory plus swap of an smaps_rollup text, in MB; none when it names neither.
    static std::optional<double> footprintFromSmapsRollup(std::string_view text);

    explicit StreamDiagnosticsResourceSampler(Sources sources) : sources_(std::move(sources)) {}
    // Any thread. The first sample has no CPU share and no interval.
    StreamDiagnosticsResourceSample sample();

private:
    const Sources sources_;
    std::mutex lock_;
    std::optional<double> lastCPUSeconds_;
    std::optional<double> lastWallSeconds_;
};

}  // namespace velkora
