/*
 * Measures the load this process puts on the machine and turns the resulting sample into JSON and
 * back. The readings come through a set of replaceable functions, and system() supplies the ones
 * backed by the kernel. sample() calls whichever are set and compares CPU time and clock with the
 * call before, so the sampler carries two values from call to call, guarded by its mutex. Reading
 * a sample back refuses the whole record when a field it looks at is of the wrong kind.
 */
#include "diagnostics/StreamDiagnosticsResourceSampler.h"

#include <sys/resource.h>
#include <time.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "diagnostics/DiagnosticsReportJSON.h"

namespace velkora {
namespace {

// Counts all threads since the process started, so one reading says little by itself; sample()
// works with the difference of two.
std::optional<double> processCPUSeconds() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1'000'000; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The monotonic clock doesn't jump when the system time is set, so the interval between two
// samples stays true.
double uptimeSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The kB figure of the line that starts with `name` (e.g. "Anonymous:"), if there is one.
std::optional<double> kilobytesOf(std::string_view text, std::string_view name) {
    // The last line may lack a newline: find then gives npos, min cuts that to the text's length,
    // and `at` lands one past the end, which stops the loop.
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The name has to open the line and includes its colon, so "Swap:" doesn't match a
        // "SwapPss:" line.
        if (line.substr(0, name.size()) != name) continue;
        line.remove_prefix(name.size());
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        uint64_t value = 0;
        // Parsing stops at the first non-digit, which leaves the " kB" unit unread. A matching
        // line without a number ends the search with none.
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (error != std::errc() || rest == line.data()) return std::nullopt;
        return double(value);
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> StreamDiagnosticsResourceSampler::footprintFromSmapsRollup(std::string_view text) {
    const auto anonymous = kilobytesOf(text, "Anonymous:");
    const auto swap = kilobytesOf(text, "Swap:");
    if (!anonymous && !swap) return std::nullopt;
    // One missing figure counts as zero. 204800 kB anonymous and 51200 kB swapped make 256000 /
    // 1024 = 250 MB.
    return (anonymous.value_or(0) + swap.value_or(0)) / 1024;
}

StreamDiagnosticsResourceSampler::Sources StreamDiagnosticsResourceSampler::system(std::function<bool()> lowPowerMode) {
    Sources sources;
    sources.cpuSeconds = processCPUSeconds;
    sources.uptimeSeconds = uptimeSeconds;
    sources.memoryFootprintMB = []() -> std::optional<double> {
        // Opened afresh for each sample, since the kernel produces the text on reading. Where it
        // can't be opened the figure is absent and the rest of the sample stands.
        std::ifstream in("/proc/self/smaps_rollup");
        if (!in) return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return footprintFromSmapsRollup(text.str());
    };
    sources.lowPowerMode = std::move(lowPowerMode);
    return sources;
}

StreamDiagnosticsResourceSample StreamDiagnosticsResourceSampler::sample() {
    StreamDiagnosticsResourceSample sample;
    // CPU time and clock are read back to back, so both describe nearly the same moment; the
    // memory reading waits until after the pair. The sources run outside the lock, which covers
    // only the stored values.
    const std::optional<double> cpu = sources_.cpuSeconds ? sources_.cpuSeconds() : std::nullopt;
    const double now = sources_.uptimeSeconds ? sources_.uptimeSeconds() : uptimeSeconds();
    {
        std::lock_guard guard(lock_);
        // A share needs two CPU readings and a clock that moved on, which also rules out dividing
        // by zero. CPU time going from 10.0 to 12.5 s over 5 s gives 2.5 / 5 * 100 = 50 percent.
        if (cpu && lastCPUSeconds_ && lastWallSeconds_ && now > *lastWallSeconds_) {
            sample.sampleIntervalSeconds = now - *lastWallSeconds_;
            sample.processCPUPercent = (*cpu - *lastCPUSeconds_) / *sample.sampleIntervalSeconds * 100;
        }
        // Stored even when the reading failed: the empty value leaves the next sample without a
        // share too, instead of setting CPU time from two intervals against the length of one.
        lastCPUSeconds_ = cpu;
        lastWallSeconds_ = now;
    }
    if (sources_.memoryFootprintMB) sample.memoryFootprintMB = sources_.memoryFootprintMB();
    sample.thermalState = DiagnosticsThermalState::unknown;
    sample.lowPowerMode = sources_.lowPowerMode && sources_.lowPowerMode();
    return sample;
}

// An absent figure leaves its key out, while the thermal state and power mode are written each
// time because fromJSON requires them.
nlohmann::ordered_json StreamDiagnosticsResourceSample::toJSON() const {
    nlohmann::ordered_json out;
    if (processCPUPercent) out["processCPUPercent"] = jsonReportValue(*processCPUPercent);
    if (memoryFootprintMB) out["memoryFootprintMB"] = jsonReportValue(*memoryFootprintMB);
    out["thermalState"] = std::string(rawValue(thermalState));
    out["lowPowerMode"] = lowPowerMode;
    if (batteryState) out["batteryState"] = std::string(rawValue(*batteryState));
    if (sampleIntervalSeconds) out["sampleIntervalSeconds"] = jsonReportValue(*sampleIntervalSeconds);
    return out;
}

std::optional<StreamDiagnosticsResourceSample> StreamDiagnosticsResourceSample::fromJSON(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    StreamDiagnosticsResourceSample sample;
    auto thermal = object.find("thermalState");
    auto lowPower = object.find("lowPowerMode");
    if (thermal == object.end() || !thermal->is_string() || lowPower == object.end() || !lowPower->is_boolean())
        return std::nullopt;
    auto state = enumFromRaw<DiagnosticsThermalState>(thermal->get_ref<const std::string&>());
    if (!state) return std::nullopt;
    sample.thermalState = *state;
    sample.lowPowerMode = lowPower->get<bool>();
    // True when the key is absent, which leaves the field empty; false only when the key is there
    // but its value doesn't read as a number.
    auto number = [&](const char* key, std::optional<double>& out) {
        auto it = object.find(key);
        if (it == object.end()) return true;
        out = jsonReportNumber(*it);
        return out.has_value();
    };
    if (!number("processCPUPercent", sample.processCPUPercent) || !number("memoryFootprintMB", sample.memoryFootprintMB) ||
        !number("sampleIntervalSeconds", sample.sampleIntervalSeconds))
        return std::nullopt;
    // The key may be missing, but a state that is present has to be a known one, or the whole
    // sample is refused.
    if (auto battery = object.find("batteryState"); battery != object.end()) {
        if (!battery->is_string()) return std::nullopt;
        sample.batteryState = enumFromRaw<DiagnosticsBatteryState>(battery->get_ref<const std::string&>());
        if (!sample.batteryState) return std::nullopt;
    }
    return sample;
}

}  // namespace velkora
