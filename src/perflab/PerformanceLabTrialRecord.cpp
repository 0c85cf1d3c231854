/*
 * Converts finished lab trials and the run's manifest to JSON and back, and builds the manifest
 * from a plan and its trials. Reading is all or nothing: each fromJSON gathers optionals and
 * pointers, tests the required ones together, and gives none if one is absent or unreadable, so a
 * caller does not see a half-filled value. Writers and readers spell the keys separately, so a key
 * renamed on one side must be renamed on the other. On the way out, make fixes the creation
 * minute, which folderName and toJSON then both use.
 */
#include "perflab/PerformanceLabTrialRecord.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include "diagnostics/DiagnosticsReportJSON.h"
#include "diagnostics/DiagnosticsWindow.h"
#include "diagnostics/StreamDiagnosticsVerdict.h"
#include "foundation/text/TextTrim.h"
#include "foundation/WireJSON.h"

namespace velkora {

namespace {

// Used with its negative as a symmetric range, so the smallest int64_t, which has no positive
// counterpart, lies outside what the readers ask for.
constexpr int64_t kIntegerLimit = std::numeric_limits<int64_t>::max();

// An absent key and an unreadable one both give none, so this suits required keys; a key that may
// be left out goes through readOptional, which tells the two apart.
std::optional<int64_t> readWhole(const nlohmann::json& value, std::string_view key) {
    const auto* member = wire::member(value, key);
    return member ? jsonReportInteger(*member, -kIntegerLimit, kIntegerLimit) : std::nullopt;
}
// Doubles are read with jsonReportNumber because they are written with jsonReportValue: plain JSON
// has no infinity or NaN, and the library would print them as null.
std::optional<double> readNumber(const nlohmann::json& value, std::string_view key) {
    const auto* member = wire::member(value, key);
    return member ? jsonReportNumber(*member) : std::nullopt;
}

// Enums are stored by their raw texts, not their positions, so a stored list does not depend on
// the order of the enumerators.
template <class E>
nlohmann::ordered_json rawList(const std::vector<E>& values) {
    auto out = nlohmann::ordered_json::array();
    for (auto value : values) out.push_back(std::string(rawValue(value)));
    return out;
}

// One bad item rejects the whole list rather than being skipped, so a list that reads has as many
// items as its array, in the same order. An empty array gives an empty vector, which is a success
// and differs from none. `read` must return an optional of T.
template <class T, class Read>
std::optional<std::vector<T>> readList(const nlohmann::json& value, std::string_view key, Read read) {
    const auto* list = wire::member(value, key);
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<T> out;
    for (const auto& item : *list) {
        auto parsed = read(item);
        if (!parsed) return std::nullopt;
        out.push_back(std::move(*parsed));
    }
    return out;
}

// An optional key: absent is fine, present must read.
template <class T, class Read>
bool readOptional(const nlohmann::json& value, std::string_view key, std::optional<T>& into, Read read) {
    // Absence leaves `into` untouched and succeeds. A present value that `read` refuses sets
    // `into` to none and returns false, so the caller can reject the record instead of mistaking
    // damage for absence.
    const auto* member = wire::member(value, key);
    if (!member) return true;
    into = read(*member);
    return into.has_value();
}

}  // namespace

// The verdict is already JSON and goes in without being interpreted here; the snapshot writes
// itself.
nlohmann::ordered_json PerformanceLabWindowRecord::toJSON() const {
    nlohmann::ordered_json out;
    out["sequence"] = sequence;
    out["offsetSeconds"] = jsonReportValue(offsetSeconds);
    out["durationSeconds"] = jsonReportValue(durationSeconds);
    out["snapshot"] = snapshot.toJSON();
    out["verdict"] = verdict;
    return out;
}

std::optional<PerformanceLabWindowRecord> PerformanceLabWindowRecord::fromJSON(const nlohmann::json& value) {
    const auto* sequence = wire::member(value, "sequence");
    auto offset = readNumber(value, "offsetSeconds"), duration = readNumber(value, "durationSeconds");
    const auto* snapshot = wire::member(value, "snapshot");
    const auto* verdict = wire::member(value, "verdict");
    // The sequence must be stored as an unsigned number. Parsed text such as 7 qualifies, while -7
    // and 7.0 do not; a JSON value built in memory from a signed int is refused too, even when it
    // is positive. The verdict is checked to be an object and no further, so its inner keys are
    // carried through as they are.
    if (!sequence || !sequence->is_number_unsigned() || !offset || !duration || !snapshot || !verdict || !verdict->is_object())
        return std::nullopt;
    auto decoded = StreamDiagnosticsSnapshot::fromJSON(*snapshot);
    if (!decoded) return std::nullopt;
    return PerformanceLabWindowRecord{sequence->get<uint64_t>(), *offset, *duration, std::move(*decoded), *verdict};
}

// Keys come out in the order they are assigned here, since ordered_json keeps insertion order.
// Empty lists and maps are still written, as [] or {}, because fromJSON treats those keys as
// required.
nlohmann::ordered_json PerformanceLabTrialRecord::toJSON() const {
    nlohmann::ordered_json out;
    out["format"] = format;
    out["schemaVersion"] = schemaVersion;
    out["synthetic"] = synthetic;
    out["scenarioID"] = scenarioID;
    out["trialIndex"] = trialIndex;
    out["status"] = std::string(rawValue(status));
    out["issues"] = rawList(issues);
    out["warmUpSeconds"] = jsonReportValue(warmUpSeconds);
    out["requestedWindows"] = requestedWindows;
    out["measuredSeconds"] = jsonReportValue(measuredSeconds);
    // This reference points into `out`. ordered_json holds its members in a vector, so adding
    // another key may move them and leave the reference dangling. Fill each list or map completely
    // before assigning the next key, as the blocks below do.
    auto& windowList = out["windows"] = nlohmann::ordered_json::array();
    for (const auto& window : windows) windowList.push_back(window.toJSON());
    auto& stageList = out["stages"] = nlohmann::ordered_json::array();
    for (const auto& stage : stages) stageList.push_back(stage.toJSON());
    auto& counterMap = out["counters"] = nlohmann::ordered_json::object();
    for (const auto& [id, value] : counters) counterMap[id] = value;
    auto& gapMap = out["gaps"] = nlohmann::ordered_json::object();
    for (const auto& [id, counts] : gaps) gapMap[id] = counts;
    auto& summaries = out["receiverSummaries"] = nlohmann::ordered_json::array();
    for (const auto& observation : receiverSummaries) summaries.push_back(observation.toJSON());
    // From here on a key is written only when its field has a value. An absent field must stay out
    // altogether, since the reader takes a present key as a promise of a readable value.
    if (fixture) out["fixture"] = fixture->toJSON();
    if (receiverAlignment) out["receiverAlignment"] = std::string(rawValue(*receiverAlignment));
    if (receiverCounting) out["receiverCounting"] = std::string(rawValue(*receiverCounting));
    if (receiverWindowsMissed) out["receiverWindowsMissed"] = *receiverWindowsMissed;
    if (expectedRestarts) out["expectedRestarts"] = *expectedRestarts;
    if (restartUnmeasuredSeconds) out["restartUnmeasuredSeconds"] = jsonReportValue(*restartUnmeasuredSeconds);
    return out;
}

// Reads the fifteen required keys first, then the two maps entry by entry, then the optional keys,
// and fills the plain fields last. The format text and the schema version are kept as read and not
// compared with this build's values.
std::optional<PerformanceLabTrialRecord> PerformanceLabTrialRecord::fromJSON(const nlohmann::json& value) {
    PerformanceLabTrialRecord record;
    auto format = wire::readString(value, "format");
    auto schema = readWhole(value, "schemaVersion");
    auto synthetic = wire::readBoolean(value, "synthetic");
    auto scenario = wire::readString(value, "scenarioID");
    auto index = readWhole(value, "trialIndex");
    auto status = wire::readEnum<PerformanceLabTrialStatus>(value, "status");
    auto issues = wire::readEnumList<PerformanceLabTrialIssue>(value, "issues");
    auto warmUp = readNumber(value, "warmUpSeconds");
    auto requested = readWhole(value, "requestedWindows");
    auto measured = readNumber(value, "measuredSeconds");
    auto windows = readList<PerformanceLabWindowRecord>(value, "windows", PerformanceLabWindowRecord::fromJSON);
    auto stages = readList<PerformanceLabHistogramRecord>(value, "stages", PerformanceLabHistogramRecord::fromJSON);
    auto summaries = readList<PerformanceLabReceiverObservation>(value, "receiverSummaries",
                                                                 PerformanceLabReceiverObservation::fromJSON);
    const auto* counters = wire::member(value, "counters");
    const auto* gaps = wire::member(value, "gaps");
    // The null tests on `counters` and `gaps` come before their is_object calls, and the loops
    // below rely on this check when they dereference both pointers.
    if (!format || !schema || !synthetic || !scenario || !index || !status || !issues || !warmUp || !requested ||
        !measured || !windows || !stages || !summaries || !counters || !counters->is_object() || !gaps || !gaps->is_object())
        return std::nullopt;
    for (const auto& [id, count] : counters->items()) {
        auto n = jsonReportInteger(count, -kIntegerLimit, kIntegerLimit);
        if (!n) return std::nullopt;
        record.counters[id] = *n;
    }
    for (const auto& [id, counts] : gaps->items()) {
        // Each gap entry needs exactly three integers, one per gap limit. [4, 1, 0] is read; [4,
        // 1] rejects the whole trial, because a missing count could not be told from a zero.
        if (!counts.is_array() || counts.size() != 3) return std::nullopt;
        std::array<int64_t, 3> three{};
        for (size_t i = 0; i < 3; ++i) {
            auto n = jsonReportInteger(counts[i], -kIntegerLimit, kIntegerLimit);
            if (!n) return std::nullopt;
            three[i] = *n;
        }
        record.gaps[id] = three;
    }
    // The calls are joined by ||, so the first optional key that is present but unreadable ends
    // the reading and rejects the trial. Absent keys pass and leave their fields empty.
    if (!readOptional(value, "fixture", record.fixture, PerformanceLabFixtureRecord::fromJSON) ||
        !readOptional(value, "receiverAlignment", record.receiverAlignment,
                      [](const nlohmann::json& v) {
                          // Two steps can fail here: the value may not be a string, or its text
                          // may not be one of the enum's raw texts. "partial" is read, while
                          // "Partial" would have to match a raw text exactly and does not.
                          auto text = wire::stringValue(v);
                          return text ? enumFromRaw<PerformanceLabReceiverAlignment>(*text) : std::nullopt;
                      }) ||
        !readOptional(value, "receiverCounting", record.receiverCounting,
                      [](const nlohmann::json& v) {
                          auto text = wire::stringValue(v);
                          return text ? enumFromRaw<PerformanceLabReceiverCounting>(*text) : std::nullopt;
                      }) ||
        !readOptional(value, "receiverWindowsMissed", record.receiverWindowsMissed,
                      [](const nlohmann::json& v) { return jsonReportInteger(v, -kIntegerLimit, kIntegerLimit); }) ||
        !readOptional(value, "expectedRestarts", record.expectedRestarts,
                      [](const nlohmann::json& v) { return jsonReportInteger(v, -kIntegerLimit, kIntegerLimit); }) ||
        !readOptional(value, "restartUnmeasuredSeconds", record.restartUnmeasuredSeconds,
                      [](const nlohmann::json& v) { return jsonReportNumber(v); }))
        return std::nullopt;
    record.format = *format;
    record.schemaVersion = *schema;
    record.synthetic = *synthetic;
    record.scenarioID = *scenario;
    record.trialIndex = *index;
    record.status = *status;
    record.issues = std::move(*issues);
    record.warmUpSeconds = *warmUp;
    record.requestedWindows = *requested;
    record.measuredSeconds = *measured;
    record.windows = std::move(*windows);
    record.stages = std::move(*stages);
    record.receiverSummaries = std::move(*summaries);
    return record;
}

// Trimming and lower-casing come before the checks, so " ABC1234 " becomes "abc1234" and is kept.
// "abc123" is too short with six characters, and "abc123g" has the right length but a letter
// outside the hexadecimal digits. Empty input fails the length check.
std::optional<std::string> PerformanceLabEnvironment::normalizedCommit(std::string_view text) {
    std::string commit = trimmed(text);
    // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can
    // be where char is signed.
    for (auto& c : commit) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (commit.size() < 7 || commit.size() > 40) return std::nullopt;
    if (commit.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    return commit;
}

std::vector<PerformanceLabMetricEntry> PerformanceLabMetricEntry::fromDictionary() {
    std::vector<PerformanceLabMetricEntry> entries;
    // The definition's enums are flattened to their raw texts, so a stored entry can be read back
    // and compared without the dictionary. A metric with no side keeps an empty optional, which
    // later leaves its key out.
    for (const auto& definition : StreamDiagnosticsMetricDefinition::dictionary())
        entries.push_back({definition.id, definition.unit,
                           definition.side ? std::optional(std::string(rawValue(*definition.side))) : std::nullopt,
                           std::string(rawValue(definition.timebase)), definition.source, definition.caveat});
    return entries;
}

// Copied from the fixed bucket array into a vector, because a manifest read from JSON may hold a
// list of another length.
std::vector<double> PerformanceLabRunManifest::defaultEdges() {
    const auto& edges = DiagnosticsHistogram::bucketUpperBoundsMs;
    return std::vector<double>(edges.begin(), edges.end());
}

std::map<std::string, double> PerformanceLabRunManifest::defaultThresholds() {
    std::map<std::string, double> out;
    for (const auto& [name, value] : StreamDiagnosticsVerdict::classifierThresholds()) out[std::string(name)] = value;
    return out;
}

const std::vector<std::string>& PerformanceLabRunManifest::defaultLimitations() {
    // Built once, on the first call, and then shared by reference; the manifest's member
    // initialiser copies it, so changing one manifest's list does not touch this one. The
    // classifier's texts come first, then the four below. Adjacent string literals join into one
    // text, so the commas are what separate the entries.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (const auto& text : StreamDiagnosticsVerdict::limitations()) out.emplace_back(text);
        for (const char* text :
             {"Trials cover whole 5 s diagnostics windows after the warm-up; up to one window at each end is outside the "
              "measurement.",
              "Receiver numbers are the receiver's own 5 s windows, each counted once, that provably began after the "
              "trial's first sender window began and before its last one ended (unless the receiver restarted at that "
              "moment); they are not aligned with the sender's windows, so the last one may run up to one receiver "
              "window past the trial's end.",
              "Frame-ID counts are read from the receiver's decoded pictures as they are handed to the window, not "
              "from the screen; pictures skipped in a decode backlog are not read.",
              "Operator steps are done by hand; their timing varies between trials."})
            out.emplace_back(text);
        return out;
    }();
    return texts;
}

// Starts from a default manifest, whose member initialisers already supply the versions, bucket
// edges, metrics, thresholds and limitations of the running build, and then fills in what belongs
// to this run.
PerformanceLabRunManifest PerformanceLabRunManifest::make(const PerformanceLabRunPlan& plan, double wallSeconds,
                                                          PerformanceLabEnvironment environment,
                                                          const std::vector<PerformanceLabTrialRecord>& trials) {
    PerformanceLabRunManifest manifest;
    manifest.synthetic = plan.synthetic;
    // Floor, not a plain cast, so that times round down on both sides of zero: 125.9 gives 2
    // minutes and so 120, and -30 gives -60. The time must be finite and fit an int64_t in
    // seconds.
    manifest.createdAtSeconds = int64_t(std::floor(wallSeconds / 60)) * 60;
    manifest.plan = plan;
    manifest.workload = PerformanceLabWorkload::workload(plan.scenario.workload);
    // Taken from the workload just stored, so it must follow that assignment; otherwise it would
    // sign a default workload.
    manifest.workloadSignature = manifest.workload.signature();
    manifest.environment = std::move(environment);
    // The manifest keeps a short entry per trial, in the order given. Windows, counters and
    // summaries stay in the trial records.
    for (const auto& trial : trials) manifest.trials.push_back({trial.trialIndex, trial.status, trial.issues});
    return manifest;
}

// The stamp is as fine as a minute, so two runs of the same scenario, variant and synthetic flag
// within one minute get the same name. With createdAtSeconds at 0 the stamp is 19700101-0000.
std::string PerformanceLabRunManifest::folderName() const {
    const std::time_t when = std::time_t(createdAtSeconds);
    std::tm parts{};
    // UTC, so the name does not depend on the machine's time zone. The _r form writes to the
    // caller's `parts` instead of a shared static buffer.
    gmtime_r(&when, &parts);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M", &parts);
    std::string name = "perf-lab-" + plan.scenario.id + "-" + stamp;
    if (plan.variant) name += "-" + *plan.variant;
    if (plan.synthetic) name += "-synthetic";
    return name;
}

// Writes the nineteen keys that fromJSON requires; inside the environment, only the commit and the
// context may be left out. As in the trial's toJSON, each reference into `out` is used up before
// the next key is added.
nlohmann::ordered_json PerformanceLabRunManifest::toJSON() const {
    nlohmann::ordered_json out;
    out["format"] = format;
    out["schemaVersion"] = schemaVersion;
    out["synthetic"] = synthetic;
    out["createdAt"] = internetDateTime(createdAtSeconds);
    out["plan"] = plan.toJSON();
    out["minimumTrials"] = minimumTrials;
    out["scenarioCatalogVersion"] = scenarioCatalogVersion;
    out["workload"] = workload.toJSON();
    out["workloadSignature"] = workloadSignature;
    out["frameIDVersion"] = frameIDVersion;
    nlohmann::ordered_json env;
    env["sender"] = environment.sender.toJSON();
    if (environment.commit) env["commit"] = *environment.commit;
    if (environment.context) env["context"] = environment.context->toJSON();
    out["environment"] = std::move(env);
    out["diagnosticsSchemaVersion"] = diagnosticsSchemaVersion;
    out["metricDictionaryVersion"] = metricDictionaryVersion;
    out["windowSeconds"] = jsonReportValue(windowSeconds);
    auto& edges = out["histogramUpperEdgesMs"] = nlohmann::ordered_json::array();
    for (double edge : histogramUpperEdgesMs) edges.push_back(jsonReportValue(edge));
    auto& entries = out["trials"] = nlohmann::ordered_json::array();
    // The library turns a braced list into an object only when every element is a pair that starts
    // with a string, so each entry here must keep that shape or the result becomes an array.
    for (const auto& trial : trials)
        entries.push_back(nlohmann::ordered_json{{"index", trial.index}, {"status", std::string(rawValue(trial.status))},
                                                 {"issues", rawList(trial.issues)}});
    auto& metricList = out["metrics"] = nlohmann::ordered_json::array();
    for (const auto& metric : metrics) {
        nlohmann::ordered_json entry{{"id", metric.id}, {"unit", metric.unit}};
        // Inserted between unit and timebase to keep its place in the key order; a metric without
        // a side has no such key.
        if (metric.side) entry["side"] = *metric.side;
        entry["timebase"] = metric.timebase;
        entry["source"] = metric.source;
        entry["caveat"] = metric.caveat;
        metricList.push_back(std::move(entry));
    }
    auto& thresholds = out["classifierThresholds"] = nlohmann::ordered_json::object();
    for (const auto& [name, value] : classifierThresholds) thresholds[name] = jsonReportValue(value);
    out["limitations"] = limitations;
    return out;
}

// Everything the manifest states comes from the JSON, including thresholds, metrics, bucket edges
// and limitations, so a stored run keeps the values it was written with even when the running
// build has others.
std::optional<PerformanceLabRunManifest> PerformanceLabRunManifest::fromJSON(const nlohmann::json& value) {
    PerformanceLabRunManifest manifest;
    auto format = wire::readString(value, "format");
    auto schema = readWhole(value, "schemaVersion");
    auto synthetic = wire::readBoolean(value, "synthetic");
    auto createdAt = wire::readString(value, "createdAt");
    const auto* plan = wire::member(value, "plan");
    auto minimum = readWhole(value, "minimumTrials");
    auto catalog = readWhole(value, "scenarioCatalogVersion");
    const auto* workload = wire::member(value, "workload");
    auto signature = wire::readString(value, "workloadSignature");
    auto frameID = readWhole(value, "frameIDVersion");
    const auto* environment = wire::member(value, "environment");
    auto diagnosticsSchema = readWhole(value, "diagnosticsSchemaVersion");
    auto dictionary = readWhole(value, "metricDictionaryVersion");
    auto windowSeconds = readNumber(value, "windowSeconds");
    auto edges = readList<double>(value, "histogramUpperEdgesMs", [](const nlohmann::json& v) { return jsonReportNumber(v); });
    auto trials = readList<PerformanceLabTrialEntry>(value, "trials", [](const nlohmann::json& v) -> std::optional<PerformanceLabTrialEntry> {
        auto index = readWhole(v, "index");
        auto status = wire::readEnum<PerformanceLabTrialStatus>(v, "status");
        auto issues = wire::readEnumList<PerformanceLabTrialIssue>(v, "issues");
        if (!index || !status || !issues) return std::nullopt;
        return PerformanceLabTrialEntry{*index, *status, std::move(*issues)};
    });
    auto metrics = readList<PerformanceLabMetricEntry>(value, "metrics", [](const nlohmann::json& v) -> std::optional<PerformanceLabMetricEntry> {
        auto id = wire::readString(v, "id"), unit = wire::readString(v, "unit"), timebase = wire::readString(v, "timebase"),
             source = wire::readString(v, "source"), caveat = wire::readString(v, "caveat");
        if (!id || !unit || !timebase || !source || !caveat) return std::nullopt;
        std::optional<std::string> side;
        // The assignment inside the condition is intended: an absent side leaves the optional
        // empty and passes, while a present one that is not readable rejects the entry, and with
        // it the whole list and manifest.
        if (wire::member(v, "side") && !(side = wire::readString(v, "side"))) return std::nullopt;
        return PerformanceLabMetricEntry{*id, *unit, side, *timebase, *source, *caveat};
    });
    auto limitations = readList<std::string>(value, "limitations", [](const nlohmann::json& v) { return wire::stringValue(v); });
    const auto* thresholds = wire::member(value, "classifierThresholds");
    // All nineteen are tested before anything is dereferenced. The plan, workload and environment
    // are known only to be present at this point; their contents are decoded further down and can
    // still fail.
    if (!format || !schema || !synthetic || !createdAt || !plan || !minimum || !catalog || !workload || !signature ||
        !frameID || !environment || !diagnosticsSchema || !dictionary || !windowSeconds || !edges || !trials || !metrics ||
        !limitations || !thresholds || !thresholds->is_object())
        return std::nullopt;
    // Zeroed first, because strptime sets just the fields its format names.
    std::tm parts{};
    const char* end = strptime(createdAt->c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    // A null end means the text did not match; a character left over means something follows the
    // Z. "2024-03-05T14:07:00Z" is read, while a fraction of a second or an offset such as +01:00
    // is refused.
    if (!end || *end) return std::nullopt;
    auto decodedPlan = PerformanceLabRunPlan::fromJSON(*plan);
    auto decodedWorkload = PerformanceLabWorkload::fromJSON(*workload);
    const auto* sender = wire::member(*environment, "sender");
    // The sender's build is required inside the environment, so a missing key and an undecodable
    // one both end in the rejection below.
    auto build = sender ? StreamDiagnosticsBuildInfo::fromJSON(*sender) : std::nullopt;
    if (!decodedPlan || !decodedWorkload || !build) return std::nullopt;
    manifest.environment.sender = *build;
    // Same pattern as the metric's side: absent is fine, present must be readable. The text is
    // taken as stored and does not pass through normalizedCommit again.
    if (wire::member(*environment, "commit") && !(manifest.environment.commit = wire::readString(*environment, "commit")))
        return std::nullopt;
    if (const auto* context = wire::member(*environment, "context")) {
        manifest.environment.context = StreamDiagnosticsContext::fromJSON(*context);
        if (!manifest.environment.context) return std::nullopt;
    }
    // The default manifest already holds this build's thresholds. Without the clear, a name
    // missing from the JSON would survive with the current value and look as if the run had used
    // it.
    manifest.classifierThresholds.clear();
    for (const auto& [name, number] : thresholds->items()) {
        auto n = jsonReportNumber(number);
        if (!n) return std::nullopt;
        manifest.classifierThresholds[name] = *n;
    }
    manifest.format = *format;
    manifest.schemaVersion = *schema;
    manifest.synthetic = *synthetic;
    // timegm reads the parts as UTC, matching the Z in the text and the gmtime_r in folderName;
    // mktime would shift the time by the local zone.
    manifest.createdAtSeconds = int64_t(timegm(&parts));
    manifest.plan = std::move(*decodedPlan);
    manifest.minimumTrials = *minimum;
    manifest.scenarioCatalogVersion = *catalog;
    manifest.workload = std::move(*decodedWorkload);
    manifest.workloadSignature = *signature;
    manifest.frameIDVersion = *frameID;
    manifest.diagnosticsSchemaVersion = *diagnosticsSchema;
    manifest.metricDictionaryVersion = *dictionary;
    manifest.windowSeconds = *windowSeconds;
    manifest.histogramUpperEdgesMs = std::move(*edges);
    manifest.trials = std::move(*trials);
    manifest.metrics = std::move(*metrics);
    manifest.limitations = std::move(*limitations);
    return manifest;
}

}  // namespace velkora
