/*
 * Builds the diagnostics report and turns it into JSON text. StreamDiagnosticsExport::make pairs
 * each snapshot with the verdict drawn from it and stamps the minute; encodeDiagnosticsExport then
 * lays the report out as one JSON object and leaves the final text to encodeReportDocument. The
 * build block comes from a filtered version label and the numbers uname reports, and it is the one
 * part that can also be read back here. Nothing is kept between calls.
 */
#include "diagnostics/StreamDiagnosticsExport.h"

#include <sys/utsname.h>

#include <cmath>
#include <ctime>

#include "diagnostics/DiagnosticsReportJSON.h"
#include "foundation/text/Utf8Text.h"
#include "foundation/WireJSON.h"

namespace velkora {

namespace {

constexpr size_t kBuildLabelLimit = 32;
// Lower-case letters are enough, because labelCharacter folds A to Z before it looks a character
// up here.
constexpr std::string_view kBuildLabelCharacters = "0123456789.() -abcdefghijklmnopqrstuvwxyz";

// The next scalar of UTF-8 text, lower-cased where it becomes one of the label's characters; none for a
// scalar that cannot, or a byte that is not UTF-8 (the caller skips `length` bytes either way).
std::optional<char> labelCharacter(std::string_view text, size_t at, size_t& length) {
    const auto point = utf8CodePointAt(text, at);
    // Set before any return: sanitizedBuildLabel advances by this length even when the character
    // is dropped, and a length left at 0 would keep its loop on the same byte.
    length = point ? point->length : 1;
    if (!point) return std::nullopt;
    if (point->code < 0x80) {
        const auto byte = char(point->code);
        const char lower = byte >= 'A' && byte <= 'Z' ? char(byte - 'A' + 'a') : byte;
        return kBuildLabelCharacters.find(lower) != std::string_view::npos ? std::optional<char>(lower) : std::nullopt;
    }
    // Of all the other scalars only the Kelvin sign lower-cases into the allowed set: to k. (The dotted
    // capital I lower-cases to i and a combining dot; the dot is then dropped.)
    if (point->code == 0x212A) return 'k';
    if (point->code == 0x0130) return 'i';
    return std::nullopt;
}

}  // namespace

std::string sanitizedBuildLabel(std::string_view text) {
    std::string label;
    // The limit counts kept characters, not bytes read, so dropped ones use up no room: "2.0_/RC1"
    // gives "2.0rc1".
    for (size_t at = 0, length = 0; at < text.size() && label.size() < kBuildLabelLimit; at += length)
        if (auto kept = labelCharacter(text, at, length)) label.push_back(*kept);
    return label.empty() ? "unknown" : label;
}

std::array<int64_t, 3> StreamDiagnosticsBuildInfo::releaseNumbers(std::string_view release) {
    std::array<int64_t, 3> numbers{};
    size_t at = 0;
    for (size_t part = 0; part < numbers.size(); ++part) {
        // A part must start with a digit, otherwise it and the parts after it stay 0: "6.x" gives
        // 6, 0, 0.
        if (at >= release.size() || release[at] < '0' || release[at] > '9') break;
        int64_t value = 0;
        // Once the value reaches 1'000'000'000 further digits are passed over but not added, so it
        // stays below ten thousand million and cannot overflow: "12345678901" gives 1234567890.
        for (; at < release.size() && release[at] >= '0' && release[at] <= '9'; ++at)
            if (value < 1'000'000'000) value = value * 10 + (release[at] - '0');
        numbers[part] = value;
        // Only a dot leads on to the next part; "6.8-rc1" stops at the hyphen and gives 6, 8, 0.
        if (at >= release.size() || release[at] != '.') break;
        ++at;
    }
    return numbers;
}

StreamDiagnosticsBuildInfo StreamDiagnosticsBuildInfo::current(std::string_view appVersion) {
    StreamDiagnosticsBuildInfo info;
    info.appVersion = sanitizedBuildLabel(appVersion);
    info.platform = Platform::linuxOS;
    struct utsname names{};
    // If uname fails the three numbers keep their default of 0 and the rest of the block is still
    // returned.
    if (uname(&names) == 0) {
        const auto numbers = releaseNumbers(names.release);
        info.osMajor = numbers[0];
        info.osMinor = numbers[1];
        info.osPatch = numbers[2];
    }
    return info;
}

nlohmann::ordered_json StreamDiagnosticsBuildInfo::toJSON() const {
    nlohmann::ordered_json out;
    out["appVersion"] = appVersion;
    out["osMajor"] = osMajor;
    out["osMinor"] = osMinor;
    out["osPatch"] = osPatch;
    out["platform"] = std::string(rawValue(platform));
    out["deviceClass"] = std::string(rawValue(deviceClass));
    return out;
}

std::optional<StreamDiagnosticsBuildInfo> StreamDiagnosticsBuildInfo::fromJSON(const nlohmann::json& value) {
    auto appVersion = wire::readString(value, "appVersion");
    auto major = wire::readInteger(value, "osMajor"), minor = wire::readInteger(value, "osMinor"),
         patch = wire::readInteger(value, "osPatch");
    auto platform = wire::readEnum<Platform>(value, "platform");
    auto deviceClass = wire::readEnum<DeviceClass>(value, "deviceClass");
    // All six members have to be readable; a single missing one rejects the whole block instead of
    // falling back to a default.
    if (!appVersion || !major || !minor || !patch || !platform || !deviceClass) return std::nullopt;
    return StreamDiagnosticsBuildInfo{*appVersion, *major, *minor, *patch, *platform, *deviceClass};
}

StreamDiagnosticsExport StreamDiagnosticsExport::make(std::vector<StreamDiagnosticsSnapshot> snapshots,
                                                      StreamDiagnosticsBuildInfo build, double wallSeconds) {
    StreamDiagnosticsExport report;
    report.build = std::move(build);
    // floor rounds towards the earlier minute on both sides of 1970: 125.9 gives 120 and -30 gives
    // -60. A time that is not finite becomes 0.
    report.generatedAtSeconds = std::isfinite(wallSeconds) ? int64_t(std::floor(wallSeconds / 60)) * 60 : 0;
    for (auto& snapshot : snapshots) {
        // The verdict has to be made first, since the next line moves the snapshot away.
        StreamDiagnosticsVerdict verdict = verdictOf(snapshot);
        report.sessions.push_back(StreamDiagnosticsSessionExport{std::move(snapshot), std::move(verdict)});
    }
    return report;
}

std::string internetDateTime(int64_t secondsSince1970) {
    const std::time_t when = std::time_t(secondsSince1970);
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::optional<std::string> encodeDiagnosticsExport(const StreamDiagnosticsExport& report) {
    nlohmann::ordered_json out;
    out["schemaVersion"] = report.schemaVersion;
    out["metricDictionaryVersion"] = report.metricDictionaryVersion;
    out["generatedAt"] = internetDateTime(report.generatedAtSeconds);
    out["build"] = report.build.toJSON();
    // Created even when there are no sessions, so the report then holds an empty array and not a
    // missing key.
    out["sessions"] = nlohmann::ordered_json::array();
    for (const auto& session : report.sessions)
        out["sessions"].push_back(nlohmann::ordered_json{{"snapshot", session.snapshot.toJSON()}, {"verdict", session.verdict.toJSON()}});
    // ordered_json stores its members in a vector, so adding a key to `out` can move them and
    // leave this reference dangling. The thresholds are therefore filled in before "limitations"
    // is added.
    auto& thresholds = out["classifierThresholds"] = nlohmann::ordered_json::object();
    for (const auto& [name, value] : StreamDiagnosticsVerdict::classifierThresholds()) thresholds[std::string(name)] = value;
    auto& limitations = out["limitations"] = nlohmann::ordered_json::array();
    for (const auto& text : StreamDiagnosticsVerdict::limitations()) limitations.push_back(std::string(text));
    return encodeReportDocument(out);
}

}  // namespace velkora
