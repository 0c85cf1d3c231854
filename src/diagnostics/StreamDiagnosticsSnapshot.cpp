/*
 * Converts diagnostics snapshots and the records inside them to JSON and back, and looks up single
 * counters and stages by metric id. Writing goes from the snapshot down through each nested
 * record's toJSON, leaving out optional values that are empty. Reading runs the same way down
 * through StrictReader, which remembers a failure while the remaining fields are still read. Each
 * fromJSON then asks once, at its end, whether all went well, so a fault in a nested record
 * refuses the whole snapshot and no half-filled one gets out.
 */
#include "diagnostics/StreamDiagnosticsSnapshot.h"

#include <limits>

#include "diagnostics/DiagnosticsReportJSON.h"

namespace velkora {
namespace {

constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinInt = std::numeric_limits<int64_t>::min();

// Reads one record's keys; the first missing required key or wrongly typed value marks the record failed.
class StrictReader {
public:
    // Keeps a reference, so the JSON has to outlive the reader. Anything but an object fails from
    // the start, and nothing sets ok_ back to true afterwards.
    explicit StrictReader(const nlohmann::json& object) : object_(object), ok_(object.is_object()) {}
    bool ok() const { return ok_; }

    // Tests the type again because the field reads still run after a failed start, and a lookup by
    // key needs an object. Doesn't touch ok_, so a missing key is no failure here.
    const nlohmann::json* find(const char* key) const {
        if (!object_.is_object()) return nullptr;
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    // The null result still has to be tested by the caller; the failure is already noted by then.
    const nlohmann::json* required(const char* key) {
        const auto* value = find(key);
        if (!value) ok_ = false;
        return value;
    }
    void number(const char* key, double& out) {
        if (const auto* value = required(key)) assign(jsonReportNumber(*value), out);
    }
    // Absence is accepted and leaves `out` as it was; a value that is present but doesn't read as
    // a number fails the record.
    void optionalNumber(const char* key, std::optional<double>& out) {
        if (const auto* value = find(key)) out = check(jsonReportNumber(*value));
    }
    void integer(const char* key, int64_t& out, int64_t min = kMinInt, int64_t max = kMaxInt) {
        if (const auto* value = required(key)) assign(jsonReportInteger(*value, min, max), out);
    }
    void optionalInteger(const char* key, std::optional<int64_t>& out) {
        if (const auto* value = find(key)) out = check(jsonReportInteger(*value, kMinInt, kMaxInt));
    }
    void boolean(const char* key, bool& out) {
        if (const auto* value = required(key)) {
            if (value->is_boolean()) out = value->get<bool>();
            else ok_ = false;
        }
    }
    // A key holding JSON null counts as present and of the wrong kind, so it fails; an unknown
    // flag has to be left out altogether.
    void optionalBoolean(const char* key, std::optional<bool>& out) {
        if (const auto* value = find(key)) {
            if (value->is_boolean()) out = value->get<bool>();
            else ok_ = false;
        }
    }
    void string(const char* key, std::string& out) {
        if (const auto* value = required(key)) {
            if (value->is_string()) out = value->get<std::string>();
            else ok_ = false;
        }
    }
    template <class E>
    void enumeration(const char* key, E& out) {
        std::string text;
        string(key, text);
        // Stops after any earlier failure, not just this key's, since the text may be empty and
        // the record is lost anyway. `out` then keeps its default.
        if (!ok_) return;
        assign(enumFromRaw<E>(text), out);
    }
    // Passes the value through unchanged and notes a failure when it is empty, so a nested
    // record's fromJSON can be wrapped in place.
    template <class T>
    std::optional<T> check(std::optional<T> value) {
        if (!value) ok_ = false;
        return value;
    }
    void fail() { ok_ = false; }

private:
    // On failure `out` keeps the value it had, which is harmless because the caller drops the
    // record once ok() is false.
    template <class T, class U>
    void assign(const std::optional<T>& value, U& out) {
        if (value) out = U(*value);
        else ok_ = false;
    }
    const nlohmann::json& object_;
    bool ok_;
};

// Dereferences without testing, so callers check first that the value is there.
nlohmann::ordered_json optionalBool(const std::optional<bool>& value) { return *value; }

// Stops at the first element that fails, leaving the earlier ones in `out`; the caller must then
// discard the record. An empty array is valid, a null pointer from a missing key is not.
template <class Record>
bool readArray(const nlohmann::json* value, std::vector<Record>& out) {
    if (!value || !value->is_array()) return false;
    for (const auto& element : *value) {
        auto record = Record::fromJSON(element);
        if (!record) return false;
        out.push_back(std::move(*record));
    }
    return true;
}

// Keys are taken as they come, without checking that they name a known counter, so an id this side
// doesn't know survives the reading.
bool readCounterMap(const nlohmann::json* value, std::map<std::string, int64_t>& out) {
    if (!value || !value->is_object()) return false;
    for (const auto& [key, count] : value->items()) {
        auto read = jsonReportInteger(count, kMinInt, kMaxInt);
        if (!read) return false;
        out[key] = *read;
    }
    return true;
}

}  // namespace

// ordered_json keeps insertion order, so the order of these statements is the order of keys in the
// report.
nlohmann::ordered_json StreamDiagnosticsContext::toJSON() const {
    nlohmann::ordered_json out;
    out["displayMode"] = std::string(rawValue(displayMode));
    out["codec"] = std::string(rawValue(codec));
    out["rasterWidth"] = rasterWidth;
    out["rasterHeight"] = rasterHeight;
    out["targetFPS"] = targetFPS;
    if (sourceRefreshHz) out["sourceRefreshHz"] = jsonReportValue(*sourceRefreshHz);
    if (encoderInFlightLimit) out["encoderInFlightLimit"] = *encoderInFlightLimit;
    out["route"] = std::string(rawValue(route));
    out["networkProtocol"] = std::string(rawValue(networkProtocol));
    if (pathExpensive) out["pathExpensive"] = optionalBool(pathExpensive);
    if (pathConstrained) out["pathConstrained"] = optionalBool(pathConstrained);
    out["presentationPath"] = std::string(rawValue(presentationPath));
    if (clockOffsetKnown) out["clockOffsetKnown"] = optionalBool(clockOffsetKnown);
    return out;
}

// Only the keys asked for are looked at; extra ones in the object don't make it fail.
std::optional<StreamDiagnosticsContext> StreamDiagnosticsContext::fromJSON(const nlohmann::json& object) {
    StrictReader read(object);
    StreamDiagnosticsContext context;
    read.enumeration("displayMode", context.displayMode);
    read.enumeration("codec", context.codec);
    read.integer("rasterWidth", context.rasterWidth);
    read.integer("rasterHeight", context.rasterHeight);
    read.integer("targetFPS", context.targetFPS);
    read.optionalNumber("sourceRefreshHz", context.sourceRefreshHz);
    read.optionalInteger("encoderInFlightLimit", context.encoderInFlightLimit);
    read.enumeration("route", context.route);
    read.enumeration("networkProtocol", context.networkProtocol);
    read.optionalBoolean("pathExpensive", context.pathExpensive);
    read.optionalBoolean("pathConstrained", context.pathConstrained);
    read.enumeration("presentationPath", context.presentationPath);
    read.optionalBoolean("clockOffsetKnown", context.clockOffsetKnown);
    // The single check for all the reads above; a field added to the record has to be read before
    // it.
    if (!read.ok()) return std::nullopt;
    return context;
}

nlohmann::ordered_json StreamDiagnosticsStageSummary::toJSON() const {
    nlohmann::ordered_json out;
    out["id"] = id;
    out["count"] = count;
    out["ratePerSecond"] = jsonReportValue(ratePerSecond);
    out["p50"] = jsonReportValue(p50);
    out["p95"] = jsonReportValue(p95);
    out["p99"] = jsonReportValue(p99);
    out["max"] = jsonReportValue(max);
    out["mean"] = jsonReportValue(mean);
    // The gap counts are written only where they are set, so a count of 0 in the report differs
    // from a stage that has none.
    if (gapsOver100ms) out["gapsOver100ms"] = *gapsOver100ms;
    if (gapsOver250ms) out["gapsOver250ms"] = *gapsOver250ms;
    if (gapsOver500ms) out["gapsOver500ms"] = *gapsOver500ms;
    return out;
}

std::optional<StreamDiagnosticsStageSummary> StreamDiagnosticsStageSummary::fromJSON(const nlohmann::json& object) {
    StrictReader read(object);
    StreamDiagnosticsStageSummary stage;
    read.string("id", stage.id);
    read.integer("count", stage.count);
    read.number("ratePerSecond", stage.ratePerSecond);
    read.number("p50", stage.p50);
    read.number("p95", stage.p95);
    read.number("p99", stage.p99);
    read.number("max", stage.max);
    read.number("mean", stage.mean);
    // Left empty when the key is absent rather than set to 0, which keeps the distinction toJSON
    // makes.
    read.optionalInteger("gapsOver100ms", stage.gapsOver100ms);
    read.optionalInteger("gapsOver250ms", stage.gapsOver250ms);
    read.optionalInteger("gapsOver500ms", stage.gapsOver500ms);
    if (!read.ok()) return std::nullopt;
    return stage;
}

nlohmann::ordered_json StreamDiagnosticsGaugeSummary::toJSON() const {
    nlohmann::ordered_json out;
    out["id"] = id;
    out["last"] = jsonReportValue(last);
    out["max"] = jsonReportValue(max);
    out["mean"] = jsonReportValue(mean);
    out["samples"] = samples;
    return out;
}

// All five fields are required; a gauge missing any of them makes readArray give up on the whole
// list.
std::optional<StreamDiagnosticsGaugeSummary> StreamDiagnosticsGaugeSummary::fromJSON(const nlohmann::json& object) {
    StrictReader read(object);
    StreamDiagnosticsGaugeSummary gauge;
    read.string("id", gauge.id);
    read.number("last", gauge.last);
    read.number("max", gauge.max);
    read.number("mean", gauge.mean);
    read.integer("samples", gauge.samples);
    if (!read.ok()) return std::nullopt;
    return gauge;
}

// Looks in the window's counts, not the session totals. A counter that isn't listed reads 0, the
// same as one listed with 0.
int64_t StreamDiagnosticsSnapshot::counterValue(DiagnosticsCounter counter) const {
    auto it = counters.find(StreamDiagnosticsMetricDefinition::forCounter(counter).id);
    return it == counters.end() ? 0 : it->second;
}

// Points into `stages`, so the result holds only while this snapshot lives and that list isn't
// changed. Null means the stage has no summary here; with a repeated id the first one wins.
const StreamDiagnosticsStageSummary* StreamDiagnosticsSnapshot::stageSummary(DiagnosticsStage stage) const {
    const auto& id = StreamDiagnosticsMetricDefinition::forStage(stage).id;
    for (const auto& summary : stages)
        if (summary.id == id) return &summary;
    return nullptr;
}

nlohmann::ordered_json StreamDiagnosticsSnapshot::toJSON() const {
    nlohmann::ordered_json out;
    out["side"] = std::string(rawValue(side));
    out["windowSeconds"] = jsonReportValue(windowSeconds);
    out["windowIsPartial"] = windowIsPartial;
    // Created before the loop so that a snapshot without stages still writes []; fromJSON requires
    // the key and would refuse the snapshot without it. The counter maps and gauges below are set
    // up first for the same reason.
    out["stages"] = nlohmann::ordered_json::array();
    for (const auto& stage : stages) out["stages"].push_back(stage.toJSON());
    out["counters"] = nlohmann::ordered_json::object();
    // The map is sorted by id, so the counters come out in the same order from one report to the
    // next.
    for (const auto& [id, count] : counters) out["counters"][id] = count;
    out["sessionCounters"] = nlohmann::ordered_json::object();
    for (const auto& [id, count] : sessionCounters) out["sessionCounters"][id] = count;
    out["gauges"] = nlohmann::ordered_json::array();
    for (const auto& gauge : gauges) out["gauges"].push_back(gauge.toJSON());
    if (rttJitterMs) out["rttJitterMs"] = jsonReportValue(*rttJitterMs);
    out["context"] = context.toJSON();
    if (peer) out["peer"] = peer->toJSON();
    if (resources) out["resources"] = resources->toJSON();
    if (colour) out["colour"] = colour->toJSON();
    // An empty list that is present is written as [], which keeps it apart from a snapshot that
    // carries no list at all.
    if (adaptiveDecisions) {
        out["adaptiveDecisions"] = nlohmann::ordered_json::array();
        for (const auto& decision : *adaptiveDecisions) out["adaptiveDecisions"].push_back(decision.toJSON());
    }
    if (windowSeriesID) out["windowSeriesID"] = *windowSeriesID;
    if (windowSequence) out["windowSequence"] = *windowSequence;
    if (peerWindowSequenceAtStart) out["peerWindowSequenceAtStart"] = *peerWindowSequenceAtStart;
    return out;
}

// The fields are read straight into a local snapshot, which is handed out only if the last check
// passes.
std::optional<StreamDiagnosticsSnapshot> StreamDiagnosticsSnapshot::fromJSON(const nlohmann::json& object) {
    StrictReader read(object);
    StreamDiagnosticsSnapshot snapshot;
    read.enumeration("side", snapshot.side);
    read.number("windowSeconds", snapshot.windowSeconds);
    read.boolean("windowIsPartial", snapshot.windowIsPartial);
    // A missing key gives a null pointer, which readArray turns down, so absence and a bad element
    // end in the same failure.
    if (!readArray(read.required("stages"), snapshot.stages)) read.fail();
    if (!readCounterMap(read.required("counters"), snapshot.counters)) read.fail();
    if (!readCounterMap(read.required("sessionCounters"), snapshot.sessionCounters)) read.fail();
    if (!readArray(read.required("gauges"), snapshot.gauges)) read.fail();
    read.optionalNumber("rttJitterMs", snapshot.rttJitterMs);
    // A missing context has already failed in required(), and one that doesn't parse fails in
    // check(); in both cases the default context stays until the snapshot is dropped.
    if (const auto* context = read.required("context"))
        if (auto value = read.check(StreamDiagnosticsContext::fromJSON(*context))) snapshot.context = *value;
    // The peer summary may be absent, but one that is present and malformed refuses the whole
    // snapshot instead of being skipped.
    if (const auto* peer = read.find("peer")) snapshot.peer = read.check(StreamDiagnosticsPeerSummary::fromJSON(*peer));
    if (const auto* resources = read.find("resources"))
        snapshot.resources = read.check(StreamDiagnosticsResourceSample::fromJSON(*resources));
    if (const auto* decisions = read.find("adaptiveDecisions")) {
        // Set before reading so that a present but empty array gives an empty list, not none.
        snapshot.adaptiveDecisions.emplace();
        if (!readArray(decisions, *snapshot.adaptiveDecisions)) read.fail();
    }
    // The range is limited before narrowing to 32 bits: 4294967295 still fits, while 4294967296
    // would wrap to 0 and pass for another series.
    if (const auto* series = read.find("windowSeriesID"))
        if (auto value = read.check(jsonReportInteger(*series, 0, std::numeric_limits<uint32_t>::max())))
            snapshot.windowSeriesID = uint32_t(*value);
    // The lower bound of 0 matters for the cast: -1 would turn into the largest 64-bit value and
    // look like a window far ahead.
    if (const auto* sequence = read.find("windowSequence"))
        if (auto value = read.check(jsonReportInteger(*sequence, 0, kMaxInt))) snapshot.windowSequence = uint64_t(*value);
    if (const auto* sequence = read.find("peerWindowSequenceAtStart"))
        if (auto value = read.check(jsonReportInteger(*sequence, 0, kMaxInt)))
            snapshot.peerWindowSequenceAtStart = uint64_t(*value);
    if (!read.ok()) return std::nullopt;
    return snapshot;
}

}  // namespace velkora
