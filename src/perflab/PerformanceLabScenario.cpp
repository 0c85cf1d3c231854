/*
 * Defines the measurements an operator can run and the plans built from them. The catalog is a
 * table of short rows; make expands a row into a full scenario, adding the version and the
 * standard operator steps around the row's own. PerformanceLabRunPlan::validated looks a scenario
 * up by id, checks the number of trials and cleans the variant text, which gives the run
 * controller a plan to follow. The JSON functions write scenarios, steps and plans and read them
 * back, where a missing or unreadable required member refuses the whole value.
 */
#include "perflab/PerformanceLabScenario.h"

#include "foundation/text/Utf8Text.h"
#include "foundation/WireJSON.h"

namespace velkora {

namespace {

using M = PerformanceLabAnalysisMetric;
using T = PerformanceLabStepTiming;
using Metrics = std::vector<M>;
using Steps = std::vector<PerformanceLabOperatorStep>;

// Joins the lists in the order given and removes no duplicates, so a metric named in two parts
// would be listed twice. The groups joined below do not overlap.
Metrics joined(std::initializer_list<Metrics> parts) {
    Metrics out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The list is built on the first call and then shared. As a local static it is ready whenever
// catalog needs it, whatever the order in which static objects elsewhere are set up.
const Metrics& pacing() {
    static const Metrics metrics{M::sourceUniqueFPS,   M::submitIntervalP95,  M::submitIntervalP99,
                                 M::submitGapsOver250, M::receiverArrivalFPS, M::receiverArrivalP95,
                                 M::receiverGapsOver250, M::frameIDUniqueFPS, M::frameIDSkipped};
    return metrics;
}
// Kept apart from pacing because some rows want only one of the two: the high-motion row takes
// this whole list but just a few of the pacing metrics.
const Metrics& encoder() {
    static const Metrics metrics{M::encodeP95,   M::sendP95,          M::sourceAgeP95,
                                 M::payloadMbps, M::encoderBusyHolds, M::sendBackpressureDrops};
    return metrics;
}

PerformanceLabOperatorStep beforeRun(std::string text) { return {T::beforeRun, std::nullopt, std::move(text)}; }
// The second counts from the end of the warm-up, because the controller measures it from the time
// the collector was armed. A step timed beyond the end of the trial is never shown.
PerformanceLabOperatorStep during(double at, std::string text) { return {T::duringTrial, at, std::move(text)}; }

// The standard set-up before the scenario's own steps and, unless the operator works during the trial,
// the hands-off step after them.
Steps standardSteps(Steps own, bool handsOff) {
    Steps steps{
        beforeRun("Turn on Streaming Diagnostics on this computer and on the receiving device (Settings > Diagnostics > "
                  "Streaming Diagnostics)."),
        beforeRun("Write down the conditions the app cannot see: sender power source and display refresh, receiver "
                  "model and OS, network, other running apps. Keep them the same for every trial."),
        beforeRun("Click Open Fixture Window and move the fixture onto the streamed display. Make it fill that display "
                  "(Maximize), unless the scenario says otherwise."),
        beforeRun("For frame-ID counts, keep the fixture's frame-ID strip uncovered on the streamed display: the "
                  "receiver reads it from every decoded picture while Streaming Diagnostics is on."),
    };
    steps.insert(steps.end(), own.begin(), own.end());
    // This step also decides how a run flows. It is the only kind that makes the controller wait
    // for Ready before each trial, so scenarios without it go from one trial straight into the
    // next warm-up.
    if (handsOff) steps.push_back({T::beforeEachTrial, std::nullopt, "Keep hands off both devices while the trial measures."});
    return steps;
}

// One row of the catalog table. The rows fill these members by position, so a member added or
// moved here has to be added or moved in each row too; two neighbours of the same type could be
// swapped without a compiler error.
struct Entry {
    const char* id;
    const char* caption;
    PerformanceLabMode mode;
    // The mirror and extend rows use none; the window rows name the arrangement that the operator
    // is asked to build.
    PerformanceLabPaneLayout panes;
    PerformanceLabWorkloadID workload;
    double warmUp;
    // The number of completed recorder windows a trial needs, not seconds. The sustained row gives
    // 120 windows to its 10 minutes, about 5 s each, so 6 windows take about 30 s and 8 about 40
    // s. The steps at seconds 10 and 25 of the retuning row fit into its 8 windows.
    int64_t windows;
    // True for the rows whose own steps make the stream restart: reconnection, capture retuning
    // and repeated mode transitions. These are also the rows that list generationResets among
    // their metrics.
    bool restarts;
    const char* purpose;
    Metrics metrics;
    // Holds just what is special to the scenario; make puts the common set-up steps in front.
    Steps own;
    // False where the operator has to act while the trial measures. The scrolling-text row has a
    // step during the trial but keeps this true, since that step asks only for an observation.
    bool handsOff;
};

// Gives every catalog scenario version 1. A row has no version of its own, so giving one scenario
// a new version means adding a member to Entry or setting it after this call.
PerformanceLabScenario make(Entry entry) {
    return PerformanceLabScenario{entry.id,      1,
                                  entry.caption, entry.purpose,
                                  entry.mode,    entry.panes,
                                  entry.workload, entry.warmUp,
                                  entry.windows, std::move(entry.metrics),
                                  standardSteps(std::move(entry.own), entry.handsOff),
                                  entry.restarts};
}

// Built without make, so it has none of the standard steps that ask for devices, a session or a
// fixture window. With no step before each trial, a single Ready carries the run through all its
// trials. The step at second 11 is shown in each trial that lasts that long, although its text
// speaks of trial 3.
PerformanceLabScenario synthetic() {
    return PerformanceLabScenario{
        PerformanceLabScenario::kSyntheticID,
        1,
        "SYNTHETIC self-test",
        "SYNTHETIC: a scripted event stream through the real recorder and run controller. It validates the "
        "harness, not performance.",
        PerformanceLabMode::extend,
        PerformanceLabPaneLayout::none,
        PerformanceLabWorkloadID::frameCounter,
        5,
        3,
        {M::sourceUniqueFPS, M::submitIntervalP95, M::encodeP95, M::payloadMbps, M::receiverArrivalFPS,
         M::frameIDUniqueFPS, M::frameIDSkipped},
        {beforeRun("SYNTHETIC: nothing to set up."), during(11, "SYNTHETIC: a scripted 300 ms stall happens in trial 3.")},
        false};
}

}  // namespace

const std::vector<PerformanceLabScenario>& PerformanceLabScenario::catalog() {
    using Mode = PerformanceLabMode;
    using Panes = PerformanceLabPaneLayout;
    using W = PerformanceLabWorkloadID;
    // The lambda runs once, on the first call, and later calls return the same vector. References
    // into it therefore stay valid until the program's static objects are destroyed.
    static const std::vector<PerformanceLabScenario> scenarios = [] {
        const auto startMirror = beforeRun("Start a Mirror session to the receiving device.");
        const auto startExtend = beforeRun("Start an Extend session and put the fixture on the extended display.");
        // Shared by the single-pane and four-pane rows so that their results can be compared
        // metric by metric. The floating-pane row leaves out the encode time and the payload and
        // builds its own list.
        const Metrics windowPacing = joined({{M::compositesFPS, M::composeP95}, pacing(), {M::encodeP95, M::payloadMbps}});
        std::vector<PerformanceLabScenario> out;
        // The loop keeps the temporary table alive until it ends, so its entries can be moved from
        // one by one. The order of the rows is the order in which callers see the catalog.
        for (auto& entry : std::vector<Entry>{
                 {"mirror.frame-counter", "Mirror, frame counter", Mode::mirror, Panes::none, W::frameCounter, 10, 6, false,
                  "Source-unique frame rate and pacing when every display refresh changes the screen (Mirror).",
                  joined({pacing(), encoder()}), {startMirror}, true},
                 {"extend.frame-counter", "Extend, frame counter", Mode::extend, Panes::none, W::frameCounter, 10, 6, false,
                  "Source-unique frame rate and pacing on the virtual display (Extend).", joined({pacing(), encoder()}),
                  {startExtend}, true},
                 {"window.single-pane", "Window View, one pane", Mode::window, Panes::single, W::frameCounter, 10, 6, false,
                  "Composition and pacing with the fixture as the only Window View pane.", windowPacing,
                  {beforeRun("Start Window View and add only the fixture window as a pane; maximise that pane on the receiver.")},
                  true},
                 {"window.multiple-panes", "Window View, four panes", Mode::window, Panes::multiple, W::frameCounter, 10, 6,
                  false, "Composition cost and pacing with the fixture plus three static panes.", windowPacing,
                  {beforeRun("Start Window View with the fixture and three other windows that stay still (for example empty "
                             "file manager windows): four panes in all. Use the same windows for every run.")},
                  true},
                 {"window.floating-pane", "Window View, floating pane", Mode::window, Panes::floating, W::frameCounter, 10, 6,
                  false, "Composition with the fixture as a floating pane partly covering a still pane.",
                  joined({{M::compositesFPS, M::composeP95}, pacing()}),
                  {beforeRun("Start Window View with one still window as a pane and float the fixture over about half of it.")},
                  true},
                 {"mirror.static-to-motion", "Mirror, still to motion", Mode::mirror, Panes::none, W::staticToMotion, 10, 8,
                  false, "How quickly frames resume after a still screen: 4 s still, 4 s full motion, repeating.",
                  {M::sourceUniqueFPS, M::submitGapsOver250, M::submitGapsOver500, M::receiverGapsOver250,
                   M::frameIDUniqueFPS, M::frameIDSkipped, M::sourceAgeP95, M::encodeP95},
                  {startMirror}, true},
                 {"extend.scrolling-text", "Extend, scrolling fine text", Mode::extend, Panes::none, W::scrollingText, 10, 6,
                  false, "Pacing and payload for scrolling text; judge text clarity separately and label it subjective.",
                  {M::sourceUniqueFPS, M::submitIntervalP95, M::receiverArrivalP95, M::frameIDSkipped, M::payloadMbps,
                   M::encodeP95},
                  {startExtend, during(15, "Note (do not touch): is the scrolling text readable on the receiver? Record it "
                                           "as a subjective observation.")},
                  true},
                 {"mirror.high-motion", "Mirror, high motion", Mode::mirror, Panes::none, W::highMotion, 10, 6, false,
                  "Encoder and network load when every pixel changes every frame.",
                  joined({encoder(), {M::sourceUniqueFPS, M::receiverArrivalFPS, M::frameIDUniqueFPS, M::frameIDSkipped}}),
                  {startMirror}, true},
                 {"extend.rapid-interaction", "Extend, rapid interaction", Mode::extend, Panes::none, W::cursorTarget, 10, 6,
                  false,
                  "Pacing while the operator scrolls and drags on the receiver over the moving target. Human-driven: "
                  "compare only runs by the same operator.",
                  {M::sourceUniqueFPS, M::submitIntervalP95, M::receiverArrivalP95, M::receiverGapsOver250, M::frameIDSkipped},
                  {beforeRun("Start an Extend session with input control allowed, and put the fixture on the extended display."),
                   during(0, "Now: on the receiver, follow the moving target with your finger or pointer, dragging and "
                             "scrolling, until the trial ends.")},
                  false},
                 {"extend.reconnection", "Extend, reconnection", Mode::extend, Panes::none, W::frameCounter, 10, 8, true,
                  "Recovery after a connection loss the operator causes on purpose, measured as frame gaps and restarts.",
                  {M::generationResets, M::restartFrameGapMax, M::routeChanges, M::submitGapsOver500,
                   M::receiverGapsOver250, M::frameIDSkipped, M::sourceUniqueFPS},
                  {beforeRun("Start an Extend session over the route you are testing. Use only a disconnection you can undo "
                             "safely (for example unplugging USB, or turning Wi-Fi off on the receiver); never a paid or "
                             "unattended cellular path."),
                   during(10, "Now: disconnect the route the same way as in every trial."), during(15, "Now: reconnect it.")},
                  false},
                 {"extend.capture-retune", "Extend, capture retuning", Mode::extend, Panes::none, W::frameCounter, 10, 8, true,
                  "Cost of a capture restart: the operator changes the frame-rate cap mid-trial and back.",
                  {M::generationResets, M::restartFrameGapMax, M::submitGapsOver250, M::submitGapsOver500,
                   M::frameIDSkipped, M::sourceUniqueFPS},
                  {beforeRun("Start an Extend session at the frame-rate cap you are testing."),
                   during(10, "Now: change the frame-rate cap to another value."), during(25, "Now: change it back.")},
                  false},
                 {"extend.transition-cleanup", "Repeated mode transitions", Mode::extend, Panes::none, W::idle, 10, 12, true,
                  "Resource cleanup across repeated Mirror/Extend switches: memory and CPU after the transitions settle.",
                  {M::senderMemoryMBMax, M::senderMemoryMBDelta, M::senderCPUPercentMedian, M::generationResets},
                  {beforeRun("Start an Extend session."),
                   during(5, "Now: switch to Mirror and back to Extend five times, waiting for the picture each time, then "
                             "leave it in Extend.")},
                  false},
                 {"extend.sustained", "Extend, sustained 10 minutes", Mode::extend, Panes::none, W::highMotion, 30, 120, false,
                  "Long-run stability, not peak: frame rate, gaps, CPU, memory and thermal state over 10 minutes.",
                  {M::sourceUniqueFPS, M::receiverArrivalFPS, M::submitGapsOver250, M::receiverGapsOver250,
                   M::senderCPUPercentMedian, M::senderMemoryMBMax, M::senderMemoryMBDelta, M::payloadMbps},
                  {beforeRun("Start an Extend session. Note the power source and starting thermal state; keep the room and "
                             "the devices' placement the same for every trial.")},
                  true},
                 {"extend.idle", "Extend, idle screen", Mode::extend, Panes::none, W::idle, 10, 6, false,
                  "What a still screen costs: should be close to no new frames, only the periodic resend.",
                  {M::sourceUniqueFPS, M::submittedFPS, M::payloadMbps, M::senderCPUPercentMedian},
                  {beforeRun("Start an Extend session; move the pointer off the extended display.")}, true},
             })
            out.push_back(make(std::move(entry)));
        return out;
    }();
    return scenarios;
}

std::optional<PerformanceLabScenario> PerformanceLabScenario::find(std::string_view id) {
    // The synthetic scenario is not in the catalog, so code that lists the catalog doesn't offer
    // it; asking for its exact id is the way to get it.
    if (id == kSyntheticID) return synthetic();
    for (const auto& scenario : catalog())
        if (scenario.id == id) return scenario;
    return std::nullopt;
}

// Returns copies in the scenario's own order. For the set-up steps this means the standard ones
// first and the scenario's own after them, which is the order the operator reads.
std::vector<PerformanceLabOperatorStep> PerformanceLabScenario::stepsAt(PerformanceLabStepTiming timing) const {
    std::vector<PerformanceLabOperatorStep> out;
    for (const auto& step : steps)
        if (step.timing == timing) out.push_back(step);
    return out;
}

nlohmann::ordered_json PerformanceLabOperatorStep::toJSON() const {
    nlohmann::ordered_json out;
    out["timing"] = std::string(rawValue(timing));
    // A step without a second leaves the member out instead of writing a null, and fromJSON takes
    // the missing member for none.
    if (atSecond) out["atSecond"] = *atSecond;
    out["instruction"] = instruction;
    return out;
}

std::optional<PerformanceLabOperatorStep> PerformanceLabOperatorStep::fromJSON(const nlohmann::json& value) {
    auto timing = wire::readEnum<PerformanceLabStepTiming>(value, "timing");
    auto instruction = wire::readString(value, "instruction");
    if (!timing || !instruction) return std::nullopt;
    std::optional<double> at;
    // A missing second is normal, but one that is there and doesn't read as a number refuses the
    // step. Otherwise a damaged time would turn into a step without one, which the controller
    // shows from second 0.
    if (wire::member(value, "atSecond")) {
        at = wire::readDouble(value, "atSecond");
        if (!at) return std::nullopt;
    }
    return PerformanceLabOperatorStep{*timing, at, *instruction};
}

// Each member written here is required by fromJSON. A new member has to be added in both places,
// and if it is required there, documents stored before it existed can no longer be read.
nlohmann::ordered_json PerformanceLabScenario::toJSON() const {
    nlohmann::ordered_json out;
    out["id"] = id;
    out["version"] = version;
    out["caption"] = caption;
    out["purpose"] = purpose;
    out["mode"] = std::string(rawValue(mode));
    out["panes"] = std::string(rawValue(panes));
    out["workload"] = std::string(rawValue(workload));
    out["warmUpSeconds"] = warmUpSeconds;
    out["trialWindows"] = trialWindows;
    auto metrics = nlohmann::ordered_json::array();
    for (auto metric : primaryMetrics) metrics.push_back(std::string(rawValue(metric)));
    out["primaryMetrics"] = std::move(metrics);
    auto list = nlohmann::ordered_json::array();
    for (const auto& step : steps) list.push_back(step.toJSON());
    out["steps"] = std::move(list);
    out["expectsRestarts"] = expectsRestarts;
    return out;
}

// Restores the scenario from the stored values and doesn't look its id up in the catalog. A stored
// run thus keeps the texts, metrics and version it was made with, even after the catalog has
// changed.
std::optional<PerformanceLabScenario> PerformanceLabScenario::fromJSON(const nlohmann::json& value) {
    auto id = wire::readString(value, "id");
    auto version = wire::readInteger(value, "version");
    auto caption = wire::readString(value, "caption");
    auto purpose = wire::readString(value, "purpose");
    auto mode = wire::readEnum<PerformanceLabMode>(value, "mode");
    auto panes = wire::readEnum<PerformanceLabPaneLayout>(value, "panes");
    auto workload = wire::readEnum<PerformanceLabWorkloadID>(value, "workload");
    auto warmUp = wire::readDouble(value, "warmUpSeconds");
    auto windows = wire::readInteger(value, "trialWindows");
    auto metrics = wire::readEnumList<PerformanceLabAnalysisMetric>(value, "primaryMetrics");
    auto restarts = wire::readBoolean(value, "expectsRestarts");
    const auto* steps = wire::member(value, "steps");
    // The pointer to the steps is tested before is_array is called on it. An empty array is
    // accepted and gives a scenario without steps.
    if (!id || !version || !caption || !purpose || !mode || !panes || !workload || !warmUp || !windows || !metrics ||
        !restarts || !steps || !steps->is_array())
        return std::nullopt;
    // The values are given by position, so their order has to match the members of
    // PerformanceLabScenario. The steps start empty and are appended below.
    PerformanceLabScenario scenario{*id, *version, *caption, *purpose, *mode, *panes, *workload, *warmUp, *windows,
                                    std::move(*metrics), {}, *restarts};
    for (const auto& item : *steps) {
        auto step = PerformanceLabOperatorStep::fromJSON(item);
        // One unreadable step refuses the whole scenario, since a list with a gap would show the
        // operator incomplete instructions.
        if (!step) return std::nullopt;
        scenario.steps.push_back(std::move(*step));
    }
    return scenario;
}

std::variant<PerformanceLabRunPlan, PerformanceLabRunPlan::ValidationError> PerformanceLabRunPlan::validated(
    std::string_view scenarioID, int64_t trials, const std::optional<std::string>& variant) {
    // The id is checked before the number of trials, so an unknown id with a bad number is
    // reported as an unknown scenario. Both limits are themselves allowed numbers of trials.
    auto scenario = PerformanceLabScenario::find(scenarioID);
    if (!scenario) return ValidationError{UnknownScenario{}};
    if (trials < kMinimumTrials) return ValidationError{TooFewTrials{}};
    if (trials > kMaximumTrials) return ValidationError{TooManyTrials{}};
    // Has to be worked out before the next statement moves the scenario away.
    const bool synthetic = scenario->id == PerformanceLabScenario::kSyntheticID;
    // A variant of which nothing usable remains gives a plan without a variant, the same as when
    // none was passed.
    return PerformanceLabRunPlan{std::move(*scenario), trials, synthetic, variant ? normalizedVariant(*variant) : std::nullopt};
}

std::optional<std::string> PerformanceLabRunPlan::normalizedVariant(std::string_view text) {
    std::string out;
    // Read as UTF-8 code points; of those whose lower case is not plain ASCII nothing survives, so only
    // the two whose lower case begins with an ASCII letter need a rule of their own.
    // A byte that is not UTF-8 is skipped.
    for (size_t i = 0; i < text.size() && out.size() < kVariantLength;) {
        const auto read = utf8CodePointAt(text, i);
        // An unreadable byte moves the position on by one, so the loop always advances and reading
        // resumes at the next byte.
        i += read ? read->length : 1;
        if (!read) continue;
        const char32_t point = read->code;
        // Zero means that the code point is dropped; the digit '0' has a nonzero code and is kept.
        // For example "USB 3" becomes "usb3": the letters are lowered, the space is dropped and
        // the digit stays.
        char kept = 0;
        if (point >= 'A' && point <= 'Z') kept = char(point - 'A' + 'a');
        else if ((point >= 'a' && point <= 'z') || (point >= '0' && point <= '9') || point == '-') kept = char(point);
        else if (point == 0x212A) kept = 'k';  // KELVIN SIGN
        else if (point == 0x0130) kept = 'i';  // CAPITAL I WITH DOT ABOVE: "i" and a combining dot
        if (kept) out += kept;
    }
    // Text such as "?!" leaves nothing. It gives none rather than an empty string, so callers have
    // one case for a missing variant.
    if (out.empty()) return std::nullopt;
    return out;
}

nlohmann::ordered_json PerformanceLabRunPlan::toJSON() const {
    nlohmann::ordered_json out;
    out["scenario"] = scenario.toJSON();
    out["trials"] = trials;
    out["synthetic"] = synthetic;
    // Left out when there is none, so that fromJSON can tell a plan without a variant from one
    // whose variant can't be read.
    if (variant) out["variant"] = *variant;
    return out;
}

std::optional<PerformanceLabRunPlan> PerformanceLabRunPlan::fromJSON(const nlohmann::json& value) {
    const auto* scenario = wire::member(value, "scenario");
    auto trials = wire::readInteger(value, "trials");
    auto synthetic = wire::readBoolean(value, "synthetic");
    if (!scenario || !trials || !synthetic) return std::nullopt;
    // The scenario is decoded in full from the plan's own document, so reading a plan doesn't
    // depend on the catalog still having that id.
    auto decoded = PerformanceLabScenario::fromJSON(*scenario);
    if (!decoded) return std::nullopt;
    std::optional<std::string> variant;
    if (wire::member(value, "variant")) {
        variant = wire::readString(value, "variant");
        // A variant that is there but is not a string refuses the plan. Dropping it silently would
        // make the run look like one without a variant.
        if (!variant) return std::nullopt;
    }
    return PerformanceLabRunPlan{std::move(*decoded), *trials, *synthetic, std::move(variant)};
}

}  // namespace velkora
