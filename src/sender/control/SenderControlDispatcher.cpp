/*
 * Turns one text payload from the device into at most a few calls on the session. dispatch parses
 * it, passesGates may drop or answer it, and route looks up its type in kRoutes and runs the
 * handler found there. Handlers hold little state: they ask facts_ afresh for each message, check
 * the fields and the hello's protocol version, then hand the work to actions_ or input_. What the
 * dispatcher itself keeps between messages is its log budgets, the record of unknown types and one
 * logged-once flag. Handlers may move the parsed JSON away, so nothing may read it after such a
 * call.
 */
#include "sender/control/SenderControlDispatcher.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "foundation/text/Graphemes.h"
#include "input/InputIntake.h"
#include "input/TextCaretFollower.h"
#include "sender/input/InputGates.h"
#include "wire/ControlMessageParse.h"

namespace velkora {
namespace {

// Types let through while the session is not yet authorized. Passing this gate does not exempt a
// type from the two after it: audioRequest and smartTouchProbe stand here but not in the next
// list, so an owner check still stops them.
constexpr std::array<std::string_view, 9> kServedBeforeAdmission{
    "hello", "ping", "stats", "kf", "sessionInviteResponse", "sleeping", "closing", "smartTouchProbe", "audioRequest"};
constexpr std::array<std::string_view, 7> kServedDuringOwnerCheck{"ping",  "stats",    "kf",     "hello",
                                                                  "sessionInviteResponse", "sleeping", "closing"};
// Plain touch, pointer and keyboard are not listed, so they still reach the input handler while
// the lock screen is shown.
constexpr std::array<std::string_view, 11> kRefusedOnLockScreen{
    "scroll",    "pencil",         "proximity", "gesture",   "nativeAppGesture", "smartTouchProbe",
    "windowAction", "workspaceFocus", "menuPress", "appLaunch", "windowClose"};
// The full set of names a "gesture" message can carry out; systemGesture drops a name that is not
// here.
constexpr std::array<std::string_view, 9> kSystemGestures{"missionControl", "appExpose",  "nextSpace",
                                                          "previousSpace",  "showDesktop", "launchpad",
                                                          "spotlight",      "controlCenter", "menuBar"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view type) {
    for (auto entry : set)
        if (entry == type) return true;
    return false;
}

// Gives null when the key is absent. The pointer leads into `message` itself, so it must not be
// used once the message is changed or moved.
const nlohmann::json* member(const nlohmann::json& message, const char* key) {
    auto it = message.find(key);
    return it == message.end() ? nullptr : &*it;
}

// No coercion: 1, "true" and null all count as missing, just as an absent key does. Handlers rely
// on this to treat a wrongly typed field like one that was not sent.
std::optional<bool> boolean(const nlohmann::json& message, const char* key) {
    const auto* value = member(message, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> string(const nlohmann::json& message, const char* key) {
    const auto* value = member(message, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Takes JSON integers only, so 60 is read but 60.0 and "60" are not.
std::optional<int64_t> integer(const nlohmann::json& message, const char* key) {
    const auto* value = member(message, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    // The library keeps large positive integers as unsigned. 9223372036854775808 is one above
    // INT64_MAX and would turn negative in the conversion below, so it is refused first.
    if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    return value->get<int64_t>();
}

// The shortest text that reads back as the same double; a whole number keeps a ".0".
std::string roundTripDecimal(double value) {
    char text[64];
    // Fixed notation keeps ordinary numbers free of an exponent: 1700000000000 becomes
    // "1700000000000" and then gets its ".0". From 1e16 up the general format may choose an
    // exponent, as in "1e+16".
    const auto format = std::fabs(value) < 1e16 ? std::chars_format::fixed : std::chars_format::general;
    auto [end, error] = std::to_chars(text, text + sizeof text, value, format);
    // Reached when the digits do not fit the buffer. In fixed notation 1e-300 needs about 300
    // characters, so it is written as "0.0".
    if (error != std::errc{}) return "0.0";
    std::string out(text, end);
    // A point or an exponent already marks the text as a floating-point number. The "n" keeps
    // "inf" and "nan" from getting a ".0".
    if (out.find_first_of(".en") == std::string::npos) out += ".0";
    return out;
}

// The start of `text`, at most `bytes` long, cut between characters and then marked as cut.
std::string shownStart(const std::string& text, size_t bytes) {
    // A text that fits is returned whole and unmarked. The mark is added after the cut, so it
    // comes on top of `bytes`.
    if (text.size() <= bytes) return text;
    return std::string(graphemesWithinBytes(text, bytes)) + "…";
}

}  // namespace

template <class Make>
void SenderControlDispatcher::logPaced(std::string_view kind, const Make& make) {
    // `make` is passed on without being called here, so a costly line, or one whose building has
    // side effects as in stats, is left to the budget to ask for.
    lines_.log(kind, facts_.uptimeSeconds(), [this](const std::string& line) { actions_.log(line); }, make);
}

void SenderControlDispatcher::dispatch(const std::string& payload) {
    auto parsed = wire::parseControlMessage(std::string_view(payload));
    if (!parsed) {
        // Only the nesting refusal has a paced line of its own; other parse failures go to the
        // session. Both report the payload's size and not its text.
        if (parsed.error() == wire::ControlParseRefusal::tooDeep)
            logPaced("tooDeep", [&] { return wire::tooDeepControlMessageLine(payload.size()); });
        else actions_.reportUnparseable(payload.size());
        return;
    }
    nlohmann::json& message = *parsed;
    // Valid JSON that is an array, a number or a string is no message and is reported like text
    // that does not parse.
    const nlohmann::json* type = message.is_object() ? member(message, "type") : nullptr;
    if (!type || !type->is_string()) {
        actions_.reportUnparseable(payload.size());
        return;
    }
    // A copy, not a reference into the message: Message::type points at it and must stay readable
    // after a handler has moved the JSON away.
    const std::string name = type->get<std::string>();
    // Whatever the session logs while it handles the message is the device's doing.
    const Route* known = routeOf(name);
    // The budget is keyed by the table's own name for the type. All unknown types share "unknown",
    // so a device gains no fresh budget by inventing names. The scope lasts until dispatch returns
    // and so covers the gates as well as the handler.
    const logging::PeerMessageScope lines(messageLines_, known ? known->type : std::string_view("unknown"), facts_.uptimeSeconds());
    if (!passesGates(name, message)) return;
    route(name, message, payload);
}

// Returns true when the message may be routed. The gates run in a fixed order: admission, owner
// check, lock screen. The first that refuses ends the matter, so a message is answered or logged
// by one gate at most.
bool SenderControlDispatcher::passesGates(const std::string& type, const nlohmann::json& message) {
    // Before admission a type outside the list is dropped with no answer; only the wake request
    // leaves a trace.
    if (!contains(kServedBeforeAdmission, type) && !facts_.isAuthorized()) {
        // Held for the active transport generation, whether or not its hello was verified yet.
        if (type == "promoteInteractiveWake") {
            auto transport = facts_.transportGeneration();
            // If the transport has generation 4 and the live one is already 5, the request belongs
            // to an older connection and is dropped.
            if (transport && *transport == facts_.liveGeneration()) {
                actions_.holdPromoteInteractiveWake(*transport);
                logPaced("wakeHeld", [] { return std::string("wakeDebug: promoteInteractiveWake held until the session is admitted"); });
            }
        }
        return false;
    }
    // Applies to an authorized session too, so input and window requests stop for as long as the
    // check runs.
    if (facts_.ownerCheckInProgress() && !contains(kServedDuringOwnerCheck, type)) {
        // The type is the device's own text and may be of any length, hence the cut before it is
        // logged.
        logPaced("privacyShield", [&] {
            return "privacy shield: " + shownStart(type, kMaxLoggedTypeBytes) + " from a device dropped while the Mac asks for its password";
        });
        // The refusal is sent on each such message, even when the budget leaves the log line out.
        if (type == "windowFrame") refuseWindowFrame(message, WindowFrameResult::privacyShield);
        return false;
    }
    if (contains(kRefusedOnLockScreen, type)) {
        // The mere presence of either key counts, whatever its value: "lockScreen": false still
        // makes the message tagged. It is then refused even when the lock screen is not shown.
        const bool tagged = message.contains("lockScreen") || message.contains("lockScreenView");
        if (tagged || facts_.lockScreenViewShown()) {
            if (type == "smartTouchProbe")
                if (auto id = integer(message, "id")) {
                    // The probe is a question, so it is answered with "nothing to scroll or drag"
                    // under its own id. Without an integer id there is nothing to match an answer
                    // to, and it is dropped like the other types.
                    nlohmann::ordered_json answer;
                    answer["type"] = "smartTouchProbeResult";
                    answer["id"] = *id;
                    answer["scrollable"] = false;
                    answer["windowDrag"] = false;
                    actions_.send(answer);
                }
            return false;
        }
    }
    return true;
}

// False before any hello has arrived, whatever the minimum, so each handler guarded by it stays
// silent until then.
bool SenderControlDispatcher::atLeast(int64_t minimum) {
    const DeviceHello* hello = facts_.hello();
    return hello && hello->protocolVersion() >= minimum;
}

// Sends nothing when windowFrameRefusal builds no answer from the message.
void SenderControlDispatcher::refuseWindowFrame(const nlohmann::json& message, WindowFrameResult result) {
    if (auto refusal = windowFrameRefusal(message, result)) actions_.send(*refusal);
}

bool SenderControlDispatcher::workspaceAllowed() {
    const DeviceHello* hello = facts_.hello();
    return hello && hello->supportsWorkspace() && facts_.allowsWindowStreaming();
}

// Every type the dispatcher knows, once, with the part of the session that handles it and how it is read.
// A type missing here is unknown. Gates run before this table and are not part of it.
const SenderControlDispatcher::Route SenderControlDispatcher::kRoutes[] = {
    {"hello", Handler::admission, &SenderControlDispatcher::hello},
    {"sessionInviteResponse", Handler::admission, &SenderControlDispatcher::inviteResponse},
    {"remoteEndpoints", Handler::reachability, &SenderControlDispatcher::remoteEndpoints},
    {"promoteInteractiveWake", Handler::reachability, &SenderControlDispatcher::promoteInteractiveWake},
    {"ping", Handler::channel, &SenderControlDispatcher::ping},
    {"stats", Handler::channel, &SenderControlDispatcher::stats},
    {"touch", Handler::input, &SenderControlDispatcher::input},
    {"scroll", Handler::input, &SenderControlDispatcher::input},
    {"pointer", Handler::input, &SenderControlDispatcher::input},
    {"pencil", Handler::input, &SenderControlDispatcher::input},
    {"smartTouchProbe", Handler::input, &SenderControlDispatcher::input},
    {"proximity", Handler::input, &SenderControlDispatcher::input},
    {"keyboard", Handler::input, &SenderControlDispatcher::input},
    {"audioRequest", Handler::media, &SenderControlDispatcher::audioRequest},
    {"maxFPSRequest", Handler::media, &SenderControlDispatcher::maxFPSRequest},
    {"streamingPriorityRequest", Handler::owner, &SenderControlDispatcher::streamingPriorityRequest},
    {"streamingProfileRequest", Handler::owner, &SenderControlDispatcher::streamingProfileRequest},
    {"mirrorDisplayRequest", Handler::owner, &SenderControlDispatcher::mirrorDisplayRequest},
    {"videoRequest", Handler::owner, &SenderControlDispatcher::videoRequest},
    {"displayModeRequest", Handler::displayModes, &SenderControlDispatcher::displayModeRequest},
    {"kf", Handler::media, &SenderControlDispatcher::keyframeRequest},
    {"allowInputRequest", Handler::input, &SenderControlDispatcher::allowInputRequest},
    {"lockScreenRequest", Handler::input, &SenderControlDispatcher::lockScreenRequest},
    {"lockMac", Handler::session, &SenderControlDispatcher::lockHost},
    {"trackpadLayoutWatch", Handler::input, &SenderControlDispatcher::trackpadLayoutWatch},
    {"nativeAppGesture", Handler::input, &SenderControlDispatcher::nativeAppGesture},
    {"gesture", Handler::input, &SenderControlDispatcher::systemGesture},
    {"keyboardState", Handler::input, &SenderControlDispatcher::keyboardState},
    {"clip", Handler::owner, &SenderControlDispatcher::clipboard},
    {"filesRequest", Handler::files, &SenderControlDispatcher::filesRequest},
    {"workspaceRequest", Handler::workspace, &SenderControlDispatcher::workspaceEngine},
    {"workspaceFocus", Handler::workspace, &SenderControlDispatcher::workspaceEngine},
    {"menuRequest", Handler::workspace, &SenderControlDispatcher::workspaceEngine},
    {"menuPress", Handler::workspace, &SenderControlDispatcher::workspaceEngine},
    {"workspaceRetry", Handler::workspace, &SenderControlDispatcher::workspaceEngine},
    {"workspaceBackdropRequest", Handler::workspace, &SenderControlDispatcher::workspaceEngine},
    {"windowAction", Handler::workspace, &SenderControlDispatcher::windowAction},
    {"windowCatalogRequest", Handler::workspace, &SenderControlDispatcher::catalogRequest},
    {"windowShareRequest", Handler::workspace, &SenderControlDispatcher::catalogRequest},
    {"windowClose", Handler::workspace, &SenderControlDispatcher::catalogRequest},
    {"displayIdentify", Handler::workspace, &SenderControlDispatcher::catalogRequest},
    {"cursorToDisplay", Handler::workspace, &SenderControlDispatcher::catalogRequest},
    {"overviewCursorWatch", Handler::workspace, &SenderControlDispatcher::catalogRequest},
    {"windowThumbnailRequest", Handler::workspace, &SenderControlDispatcher::catalogRequest},
    {"appCatalogRequest", Handler::workspace, &SenderControlDispatcher::catalogRequest},
    {"appLaunch", Handler::workspace, &SenderControlDispatcher::catalogRequest},
    {"windowFrame", Handler::workspace, &SenderControlDispatcher::windowFrame},
    {"workspaceExtendedDisplayRequest", Handler::workspace, &SenderControlDispatcher::workspaceExtendedDisplayRequest},
    {"extendShapeRequest", Handler::displayModes, &SenderControlDispatcher::extendShapeRequest},
    {"displayArrangeRequest", Handler::displayModes, &SenderControlDispatcher::arrangeRequest},
    {"displayArrangeKeep", Handler::displayModes, &SenderControlDispatcher::arrangeAnswer},
    {"displayArrangeRevert", Handler::displayModes, &SenderControlDispatcher::arrangeAnswer},
    {"sleeping", Handler::session, &SenderControlDispatcher::peerSleeping},
    {"closing", Handler::session, &SenderControlDispatcher::peerClosing},
};

// Compares whole names, case included. The result points into the static table and stays valid
// after the call; null means the type is unknown.
const SenderControlDispatcher::Route* SenderControlDispatcher::routeOf(std::string_view type) {
    for (const Route& route : kRoutes)
        if (route.type == type) return &route;
    return nullptr;
}

std::span<const SenderControlDispatcher::Route> SenderControlDispatcher::routes() { return kRoutes; }

void SenderControlDispatcher::route(const std::string& type, nlohmann::json& message, const std::string& payload) {
    const Route* route = routeOf(type);
    if (!route) return unknown(type);
    // A row without a handler is a known type that is dropped here and not logged as unknown. The
    // Message holds references to dispatch's locals, so a handler must not keep it beyond the
    // call.
    if (route->handle) (this->*route->handle)(Message{type, message, payload});
}

// ---- Admission and reachability ----

void SenderControlDispatcher::hello(const Message& m) { actions_.handleHello(m.payload); }
void SenderControlDispatcher::inviteResponse(const Message& m) { actions_.handleInviteResponse(m.json); }
void SenderControlDispatcher::remoteEndpoints(const Message& m) { actions_.handleRemoteEndpoints(m.payload); }
// Reached only once the session is authorized; an earlier request is held in passesGates.
void SenderControlDispatcher::promoteInteractiveWake(const Message&) { actions_.promoteInteractiveWake(); }

// ---- Input ----

void SenderControlDispatcher::input(const Message& m) { input_.handle(m.type, m.json); }

void SenderControlDispatcher::allowInputRequest(const Message& m) {
    auto allowed = boolean(m.json, "allowed");
    // A missing or non-boolean "allowed" changes nothing; it is not read as a refusal.
    if (atLeast(8) && allowed) actions_.handleInputRequest(*allowed);
}

void SenderControlDispatcher::lockScreenRequest(const Message& m) {
    // Only a literal true shows the view. False, a missing key and a value of another type all
    // close it.
    if (boolean(m.json, "show") == true) actions_.showLockScreen();
    else actions_.closeLockScreen();
}

void SenderControlDispatcher::trackpadLayoutWatch(const Message& m) {
    auto on = boolean(m.json, "on");
    if (on) actions_.watchTrackpadLayout(*on, boolean(m.json, "workspaceTrackpad").value_or(false));
}

void SenderControlDispatcher::nativeAppGesture(const Message& m) {
    auto kind = string(m.json, "kind");
    auto phase = string(m.json, "phase");
    if (!atLeast(10) || !facts_.canInjectInput() || !kind || !phase) return;
    // m.json is not const, so indexing a missing "delta" would insert a null. The contains check
    // has to come first.
    if ((*kind != "magnify" && *kind != "rotate") || !m.json.contains("delta") || !m.json["delta"].is_number()) return;
    // The gesture is tracked on every message because that call stands first in the condition. The
    // flag limits the log line alone to one per dispatcher.
    if (actions_.trackNativeGesture(*kind, *phase) && !loggedNativeGestureLimitation_) {
        loggedNativeGestureLimitation_ = true;
        actions_.log("native app magnify/rotate unavailable: macOS has no public cross-process injection API");
    }
}

void SenderControlDispatcher::systemGesture(const Message& m) {
    auto name = string(m.json, "name");
    // Needs no protocol version, unlike the native gestures above, only the right to inject input
    // and a listed name.
    if (facts_.canInjectInput() && name && contains(kSystemGestures, *name)) actions_.performSystemGesture(*name);
}

void SenderControlDispatcher::keyboardState(const Message& m) {
    if (auto open = parseKeyboardState(m.json)) actions_.setKeyboardOpen(*open);
}

// ---- Media ----

void SenderControlDispatcher::audioRequest(const Message& m) {
    auto enabled = boolean(m.json, "enabled");
    if (atLeast(12) && enabled) actions_.setAudioEnabled(*enabled);
}

void SenderControlDispatcher::maxFPSRequest(const Message& m) {
    auto enabled = boolean(m.json, "enabled");
    auto maxFPS = integer(m.json, "maxFPS");
    // The range 1 to 1000 is checked on the 64-bit value, before the cast to int could cut it.
    // "maxFPS" is needed even when "enabled" is false.
    if (atLeast(15) && enabled && maxFPS && *maxFPS > 0 && *maxFPS <= 1000) actions_.applyMaxFPSRequest(*enabled, int(*maxFPS));
}

void SenderControlDispatcher::keyframeRequest(const Message&) {
    // Only the line is paced; each request still asks for a key frame.
    logPaced("keyframe", [] { return std::string("phone requested keyframe"); });
    actions_.requestKeyframe();
}

// ---- The owner's decisions ----

void SenderControlDispatcher::streamingPriorityRequest(const Message& m) {
    auto priority = string(m.json, "priority");
    // Exact words only; another value is dropped without an answer, so the owner is asked about
    // known choices alone.
    if (atLeast(16) && priority && (*priority == "auto" || *priority == "preferFPS" || *priority == "preferLatency"))
        actions_.raise({OwnerRequest::Kind::streamingPriority, *priority});
}

void SenderControlDispatcher::streamingProfileRequest(const Message& m) {
    auto profile = string(m.json, "profile");
    // "customFrameRate" travels with any of the three profiles as unchecked text. It is left empty
    // when missing or sent as a number.
    if (atLeast(21) && profile && (*profile == "efficiency" || *profile == "performance" || *profile == "custom"))
        actions_.raise({OwnerRequest::Kind::streamingProfile, *profile, string(m.json, "customFrameRate")});
}

void SenderControlDispatcher::mirrorDisplayRequest(const Message& m) {
    // The request is raised even without a "selectedUUID", with an empty text in its place.
    if (atLeast(13)) actions_.raise({OwnerRequest::Kind::mirrorDisplay, string(m.json, "selectedUUID").value_or("")});
}

void SenderControlDispatcher::clipboard(const Message& m) {
    if (!facts_.isHostUnlocked()) return;
    OwnerRequest request{OwnerRequest::Kind::clipboard, m.payload};
    // Ties the request to the connection it arrived on, as the generation stood at that moment.
    request.generation = facts_.liveGeneration();
    actions_.raise(std::move(request));
}

// Served while the screen is unlocked and capture runs (or is coming back); dropped without a word else.
void SenderControlDispatcher::filesRequest(const Message& m) {
    const auto phase = facts_.capturePhase();
    const bool halted = phase == CaptureLifecyclePhase::pausing || phase == CaptureLifecyclePhase::paused ||
                        phase == CaptureLifecyclePhase::stopped;
    // The whole JSON is moved out, so m.json must not be read after this.
    if (facts_.isHostUnlocked() && !halted) actions_.handleFilesRequest(std::move(m.json));
}

// ---- Window mode and display modes ----

void SenderControlDispatcher::workspaceBeforeStart(const Message& m) {
    // No workspace engine runs in this session.
    if (facts_.mode() == CaptureMode::window && facts_.hello() && workspaceAllowed())
        logPaced("workspaceEarly", [&] { return "workspace: " + m.type + " before Window mode started — ignored"; });
}

// Example in window mode without an engine: "workspaceRequest" is handed on, while "menuPress"
// falls through to workspaceBeforeStart, which logs it as early. In another mode both are dropped
// without a line.
void SenderControlDispatcher::workspaceEngine(const Message& m) {
    // The device's layout may come before the engine of a Window-mode start does: the session keeps the
    // newest one for that engine.
    const bool layout = m.type == "workspaceRequest";
    if (facts_.mode() == CaptureMode::window && facts_.hello() && workspaceAllowed() && (facts_.hasWorkspaceEngine() || layout))
        return actions_.handleWorkspaceRequest(m.type, std::move(m.json));
    workspaceBeforeStart(m);
}

void SenderControlDispatcher::catalogRequest(const Message& m) {
    if (!facts_.hello() || !workspaceAllowed()) return;
    // A trackpad peek's request is checked by the peek itself.
    if (m.json.contains("trackpadStagePeek")) return actions_.handleCatalogRequest(m.type, std::move(m.json), true);
    const auto phase = facts_.capturePhase();
    const bool halted = phase == CaptureLifecyclePhase::pausing || phase == CaptureLifecyclePhase::paused ||
                        phase == CaptureLifecyclePhase::stopped;
    // These conditions hold for ordinary catalog requests only; a peek has already been handed on
    // above, marked by the last argument.
    if (facts_.desiredVideoEnabled() && facts_.isAuthorized() && facts_.isHostUnlocked() && !halted)
        actions_.handleCatalogRequest(m.type, std::move(m.json), false);
}

void SenderControlDispatcher::windowAction(const Message& m) {
    // A request to bring a window on screen only if it is off screen is the window catalog's too (a
    // trackpad peek's only the peek's); the workspace engine, when one runs, acts on every other.
    if (string(m.json, "action") == "activate" && boolean(m.json, "ifOffscreen") == true) {
        if (m.json.contains("trackpadStagePeek")) return catalogRequest(m);
        // catalogRequest moves the JSON it is given. The copy keeps m.json whole for the workspace
        // engine, which may get the same message next.
        nlohmann::json copy = m.json;
        catalogRequest(Message{m.type, copy, m.payload});
        // Without this return, workspaceEngine would log the request as too early although the
        // catalog has already been offered it.
        if (!facts_.hasWorkspaceEngine()) return;
    }
    workspaceEngine(m);
}

// The checks go from silent to specific: no workspace means no answer, no input right answers
// "control", and no running engine or another mode answers "stale".
void SenderControlDispatcher::windowFrame(const Message& m) {
    if (!workspaceAllowed()) return;
    // The workspace engine fills and restores the windows of its tiles while the device may control this
    // computer; otherwise the device is told why not.
    if (!facts_.canInjectInput()) return refuseWindowFrame(m.json, WindowFrameResult::control);
    if (facts_.mode() == CaptureMode::window && facts_.hello() && facts_.hasWorkspaceEngine())
        return actions_.handleWorkspaceRequest(m.type, std::move(m.json));
    refuseWindowFrame(m.json, WindowFrameResult::stale);
}

void SenderControlDispatcher::workspaceExtendedDisplayRequest(const Message& m) {
    // No version or workspace check is made here; the session receives the request as it came.
    actions_.handleWorkspaceExtendedDisplayRequest(m.json);
}

void SenderControlDispatcher::extendShapeRequest(const Message& m) {
    if (atLeast(14)) actions_.applyExtendShapeRequest(m.json);
}

void SenderControlDispatcher::arrangeRequest(const Message& m) {
    if (facts_.isAuthorized() && workspaceAllowed()) actions_.handleArrangementMessage(m.type, m.json);
}

void SenderControlDispatcher::arrangeAnswer(const Message& m) {
    // Keeping or reverting depends on an arrangement being there, not on workspaceAllowed. An
    // answer still gets through if window streaming was switched off after the request.
    if (facts_.isAuthorized() && facts_.hasDisplayArrangement()) actions_.handleArrangementMessage(m.type, m.json);
}

// ---- The session ----

void SenderControlDispatcher::peerSleeping(const Message&) {
    actions_.log("receiver went to sleep — ending session, reconnect armed for wake");
    actions_.peerSleeping();
}

void SenderControlDispatcher::peerClosing(const Message&) {
    actions_.log("receiver app closed — ending session");
    actions_.peerClosed();
}

void SenderControlDispatcher::ping(const Message& m) {
    const auto* t = member(m.json, "t");
    // Without a numeric "t" there is nothing to echo, so no pong is sent.
    if (!t || !t->is_number()) return;
    // Built by hand so that numbers keep the form roundTripDecimal gives them: "t": 5 comes back
    // as 5.0.
    actions_.sendText("{\"type\":\"pong\",\"t\":" + roundTripDecimal(t->get<double>()) +
                      ",\"mt\":" + roundTripDecimal(facts_.wallClockMilliseconds()) + "}");
}

void SenderControlDispatcher::stats(const Message& m) {
    // Telemetry and diagnostics are taken from every message; only the log line below is paced.
    actions_.noteAdaptiveTelemetry(m.json);
    if (m.json.is_object()) {
        auto diag = m.json.find("diag");
        // Called with null when "diag" is absent, so the session also learns that this report
        // carried none.
        actions_.noteReceiverDiagnostics(diag == m.json.end() ? nullptr : &*diag);
    }
    // The drops are taken only for a line that is logged, so the next line counts those of a line left out.
    logPaced("stats", [&] {
        // Plain dump throws on invalid UTF-8. The replace handler puts a substitute character
        // there instead, so a bad string cannot break the logging.
        std::string text = m.json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (text.size() > kMaxLoggedStatsBytes) text = shownStart(text, kMaxLoggedStatsBytes);
        const auto [encodeDrops, networkDrops] = actions_.takeWindowDrops();
        return "PHONE-STATS " + text + " | mac enc\u2193=" + std::to_string(encodeDrops) + " net\u2193=" +
               std::to_string(networkDrops) + " pending=" + std::to_string(actions_.pendingSends());
    });
}

void SenderControlDispatcher::lockHost(const Message& m) {
    if (!facts_.isAuthorized()) return;
    const auto req = integer(m.json, "req");
    // Read once, so that the branch and the answer below agree on whether the computer was locked.
    const bool unlocked = facts_.isHostUnlocked();
    if (unlocked && facts_.canInjectInput()) {
        logPaced("lockHost", [] { return std::string("lock mac: requested by the device"); });
        actions_.lockHost(req);
        return;
    }
    nlohmann::ordered_json answer;
    answer["type"] = "lockMacResult";
    // "locked" means there was nothing left to do; "control" means the computer is unlocked but
    // the device may not inject input.
    answer["result"] = unlocked ? "control" : "locked";
    if (req) answer["req"] = *req;
    actions_.send(answer);
}

void SenderControlDispatcher::displayModeRequest(const Message& m) {
    const auto mode = string(m.json, "mode");
    // A mode that is missing or not text compares unequal to every word here, so it falls through
    // to the check further down and is dropped.
    if (mode == "window") {
        if (facts_.hello() && workspaceAllowed() && facts_.desiredVideoEnabled()) {
            actions_.resetDeviceInput();
            if (facts_.mode() != CaptureMode::window) {
                actions_.raise({OwnerRequest::Kind::windowMode, "window"});
                return;
            }
        }
        // Sent both when window mode is already on and when it is not allowed, so the device
        // learns the mode that really holds.
        actions_.sendDisplayModeState();
        return;
    }
    // Past this line mode surely holds "mirror" or "extend", which the dereferences below depend
    // on.
    if (!atLeast(7) || (mode != "mirror" && mode != "extend")) return;
    // Extend needs video to be wanted; mirror is let through without it.
    if (*mode == "extend" && !facts_.desiredVideoEnabled()) {
        actions_.sendDisplayModeState();
        return;
    }
    // Done before the mode is compared, so the device's input is reset even when the requested
    // mode is already on.
    actions_.resetDeviceInput();
    const CaptureMode requested = *mode == "mirror" ? CaptureMode::mirror : CaptureMode::extend;
    if (facts_.mode() == requested) actions_.sendDisplayModeState();
    else actions_.raise({OwnerRequest::Kind::displayMode, *mode});
}

void SenderControlDispatcher::videoRequest(const Message& m) {
    if (!atLeast(9)) return;
    const nlohmann::json& message = m.json;
    auto enabled = boolean(message, "enabled");
    if (!enabled) return;
    if (*enabled) {
        const bool resumeWindow = workspaceAllowed() && boolean(message, "resumeWindow") == true;
        // The owner is asked when video is off or Window mode is to be resumed. If video is
        // already on and nothing is to be resumed, the setting is simply confirmed.
        if (!facts_.desiredVideoEnabled() || resumeWindow) actions_.raiseVideoRequest(true, false, resumeWindow);
        else actions_.setVideoEnabled(true);
        return;
    }
    // The mirror case: turning off running video goes to the owner, along with whether to keep the
    // capture mode. Video that is already off needs no decision.
    if (facts_.desiredVideoEnabled()) actions_.raiseVideoRequest(false, boolean(message, "preserveCaptureMode") == true, false);
    else actions_.setVideoEnabled(false);
}

void SenderControlDispatcher::unknown(const std::string& type) {
    // The policy decides between naming the type, announcing once that more will be left out, and
    // a third outcome that matches neither branch and logs nothing.
    const auto decision = unknownTypes_.decide(type);
    if (auto* log = std::get_if<UnknownControlTypeLogPolicy::Log>(&decision))
        actions_.log("unknown control message type: " + shownStart(log->type, kMaxLoggedTypeBytes) + " — ignoring (logged once)");
    else if (auto* suppression = std::get_if<UnknownControlTypeLogPolicy::AnnounceSuppression>(&decision))
        actions_.log("additional unknown control message types suppressed after " + std::to_string(suppression->capacity) +
                     " distinct types");
}

}  // namespace velkora
