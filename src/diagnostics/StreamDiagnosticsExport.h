#pragma once
// The diagnostics report a person saves: per exported recorder its snapshot of the last window with the
// verdict made from it, plus what build and system made it and the classifier's fixed thresholds and
// limitations. Aggregate numbers only. Written as one JSON document with sorted keys, pretty-printed,
// dates in UTC to the whole minute, numbers that are not finite as "inf", "-inf" and "nan".
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/StreamDiagnosticsSnapshot.h"
#include "diagnostics/StreamDiagnosticsVerdict.h"
#include "foundation/WireEnum.h"

namespace velkora {

// The name the save dialog proposes.
inline constexpr const char* kDiagnosticsReportFileName = "velkora-stream-diagnostics.json";

// Lower-cased, only digits, letters, ".() -", at most 32 of them; "unknown" when nothing is left.
std::string sanitizedBuildLabel(std::string_view text);

struct StreamDiagnosticsBuildInfo {
    // This program writes `linuxOS` ("linux") and, having no device class of its own, `unknown`; the others are read.
    enum class Platform { macOS, iOS, linuxOS, unknown };
    enum class DeviceClass { mac, iPhone, iPad, unknown };
    std::string appVersion;
    int64_t osMajor = 0;
    int64_t osMinor = 0;
    int64_t osPatch = 0;
    Platform platform = Platform::unknown;
    DeviceClass deviceClass = DeviceClass::unknown;
    bool operator==(const StreamDiagnosticsBuildInfo&) const = default;

    // `appVersion` as given (sanitised), the kernel's release numbers, the Linux platform.
    static StreamDiagnosticsBuildInfo current(std::string_view appVersion);
    // The leading numbers of a kernel release ("6.1.0-18-amd64" gives 6, 1, 0); 0 for any missing.
    static std::array<int64_t, 3> releaseNumbers(std::string_view release);
    nlohmann::ordered_json toJSON() const;
    static std::optional<StreamDiagnosticsBuildInfo> fromJSON(const nlohmann::json& value);
};
template <>
struct WireEnumTraits<StreamDiagnosticsBuildInfo::Platform> {
    static constexpr std::array<std::string_view, 4> raw{"macOS", "iOS", "linux", "unknown"};
};
template <>
struct WireEnumTraits<StreamDiagnosticsBuildInfo::DeviceClass> {
    static constexpr std::array<std::string_view, 4> raw{"mac", "iPhone", "iPad", "unknown"};
};

struct StreamDiagnosticsSessionExport {
    StreamDiagnosticsSnapshot snapshot;
    StreamDiagnosticsVerdict verdict;
    bool operator==(const StreamDiagnosticsSessionExport&) const = default;
};

struct StreamDiagnosticsExport {
    static constexpr int64_t kSchemaVersion = 1;
    int64_t schemaVersion = kSchemaVersion;
    int64_t metricDictionaryVersion = kStreamDiagnosticsDictionaryVersion;
    int64_t generatedAtSeconds = 0;  // since 1970, a whole minute
    StreamDiagnosticsBuildInfo build;
    std::vector<StreamDiagnosticsSessionExport> sessions;
    bool operator==(const StreamDiagnosticsExport&) const = default;

    // Each snapshot with its verdict, in the order given; `wallSeconds` rounded down to the minute.
    static StreamDiagnosticsExport make(std::vector<StreamDiagnosticsSnapshot> snapshots, StreamDiagnosticsBuildInfo build,
                                        double wallSeconds);
};

// "2026-03-01T14:05:00Z".
std::string internetDateTime(int64_t secondsSince1970);
// None when the JSON writer refuses (text that is not UTF-8).
std::optional<std::string> encodeDiagnosticsExport(const StreamDiagnosticsExport& report);

}  // namespace velkora
