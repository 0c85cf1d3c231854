/*
 * Turns each control message from the device into calls on the session, read through a set of
 * facts and carried out through a set of actions. A payload is parsed, passed through the gates
 * for admission, owner check and lock screen, and then routed by its type: a few types directly,
 * input to the input intake, and the rest to the stream and session routers. Messages that fail a
 * gate or carry unusable fields are mostly dropped without a reply. The dispatcher remembers only
 * what it has already logged, so the order of messages matters through the facts, not through
 * state kept here.
 */
#include "sender/SenderControlDispatcher.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "input/InputIntake.h"
#include "input/TextCaretFollower.h"
#include "sender/InputGates.h"

namespace velkora {
namespace {

// These skip the admission gate only; the later gates still apply to them. The count is part of
// the type: with 9 declared and 8 listed, the last entry would be an empty name and would let a
// message with an empty type through.
constexpr std::array<std::string_view, 9> kServedBeforeAdmission{
    "hello", "ping", "stats", "kf", "sessionInviteResponse", "sleeping", "closing", "smartTouchProbe", "audioRequest"};
// Narrower than the list above: "smartTouchProbe" and "audioRequest" are served before admission
// but dropped while the owner check runs.
constexpr std::array<std::string_view, 7> kServedDuringOwnerCheck{"ping",  "stats",    "kf",     "hello",
                                                                  "sessionInviteResponse", "sleeping", "closing"};
// Desktop actions that have no place on a lock screen. They are refused when the message carries a
// lock screen tag or the view is shown.
constexpr std::array<std::string_view, 11> kRefusedOnLockScreen{
    "scroll",    "pencil",         "proximity", "gesture",   "nativeAppGesture", "smartTouchProbe",
    "windowAction", "workspaceFocus", "menuPress", "appLaunch", "windowClose"};
constexpr std::array<std::string_view, 9> kSystemGestures{"missionControl", "appExpose",  "nextSpace",
                                                          "previousSpace",  "showDesktop", "launchpad",
                                                          "spotlight",      "controlCenter", "menuBar"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view type) {
    for (auto entry : set)
        if (entry == type) return true;
    return false;
}

// The pointer leads into the message and is valid only as long as it is. A key whose value is JSON
// null gives a pointer, not nullptr, so callers still have to test the type.
const nlohmann::json* member(const nlohmann::json& message, const char* key) {
    auto it = message.find(key);
    return it == message.end() ? nullptr : &*it;
}

// Empty for a missing key and for a wrong type alike, so 1 or "true" does not pass as a Bool. The
// string and integer readers below follow the same rule, which lets callers check for a usable
// value once.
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

std::optional<int64_t> integer(const nlohmann::json& message, const char* key) {
    const auto* value = member(message, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    // The parser keeps non-negative integers as unsigned. Without this test 9223372036854775808
    // would turn negative in the conversion; here it reads as missing. A value written as 3.0 is
    // no integer either and is refused above.
    if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    return value->get<int64_t>();
}

// The shortest text that reads back as the same double; a whole number keeps a ".0".
std::string roundTripDecimal(double value) {
    char text[64];
    const auto format = std::fabs(value) < 1e16 ? std::chars_format::fixed : std::chars_format::general;
    auto [end, error] = std::to_chars(text, text + sizeof text, value, format);
    if (error != std::errc{}) return "0.0";
    std::string out(text, end);
    // A result of "5" becomes "5.0", while "0.25" and anything with an exponent stay as they are.
    // The "n" in the set catches "nan" and "inf", which must not get a ".0".
    if (out.find_first_of(".en") == std::string::npos) out += ".0";
    return out;
}

}  // namespace

void SenderControlDispatcher::dispatch(const std::string& payload) {
    // Parsing with exceptions off gives a discarded value for broken JSON. That is not an object,
    // so it takes the same path below as an array or a message without a string "type", and only
    // its size is reported.
    nlohmann::json message = nlohmann::json::parse(payload, nullptr, false);
    const nlohmann::json* type = message.is_object() ? member(message, "type") : nullptr;
    if (!type || !type->is_string()) {
        actions_.reportUnparseable(payload.size());
        return;
    }
    const std::string name = type->get<std::string>();
    if (!passesGates(name, message)) return;
    // The raw payload goes along because the handlers for "hello" and "remoteEndpoints" take the
    // text itself rather than the parsed message.
    route(name, message, payload);
}

// Three gates in a fixed order: admission, the owner's password check, then the lock screen. The
// first to refuse ends the matter, so an unadmitted device learns nothing from the later ones.
// True means the message may be routed, not that it will be acted on; the routes have conditions
// of their own.
bool SenderControlDispatcher::passesGates(const std::string& type, const nlohmann::json& message) {
    if (!contains(kServedBeforeAdmission, type) && !facts_.isAuthorized()) {
        if (type == "promoteInteractiveWake") {
            auto verified = facts_.verifiedGeneration();
            // A promotion that comes too early is kept only if the verified generation is the live
            // connection's. One that belongs to an earlier connection is dropped like the rest.
            if (verified && *verified == facts_.liveGeneration()) {
                actions_.holdPromoteInteractiveWake(*verified);
                actions_.log("wakeDebug: promoteInteractiveWake held until the session is admitted");
            }
        }
        return false;
    }
    if (facts_.ownerCheckInProgress() && !contains(kServedDuringOwnerCheck, type)) {
        actions_.log("privacy shield: " + type + " from a device dropped while the Mac asks for its password");
        // A window frame is the one type that gets a refusal here; the others are dropped with
        // only the log line.
        if (type == "windowFrame") refuseWindowFrame(message, WindowFrameResult::privacyShield);
        return false;
    }
    if (contains(kRefusedOnLockScreen, type)) {
        const bool tagged = message.contains("lockScreen") || message.contains("lockScreenView");
        // The tag alone is enough, even when no view is shown: a message meant for a lock screen
        // that has just closed must not end up acting on the desktop.
        if (tagged || facts_.lockScreenViewShown()) {
            // The probe is a question, so it gets a "no" to both parts instead of silence. Without
            // an integer id there is nothing to address the answer to, and none is sent.
            if (type == "smartTouchProbe")
                if (auto id = integer(message, "id")) {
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

bool SenderControlDispatcher::atLeast(int64_t minimum) {
    const DeviceHello* hello = facts_.hello();
    // Without a hello the version is unknown and the answer is false, so version-gated requests
    // sent before it are dropped.
    return hello && hello->protocolVersion() >= minimum;
}

void SenderControlDispatcher::refuseWindowFrame(const nlohmann::json& message, WindowFrameResult result) {
    // No reply goes out when no refusal can be built from the message.
    if (auto refusal = windowFrameRefusal(message, result)) actions_.send(*refusal);
}

bool SenderControlDispatcher::workspaceAllowed() {
    const DeviceHello* hello = facts_.hello();
    return hello && hello->supportsWorkspace() && facts_.allowsWindowStreaming();
}

void SenderControlDispatcher::route(const std::string& type, const nlohmann::json& message, const std::string& payload) {
    if (type == "hello") {
        actions_.handleHello(payload);
    } else if (type == "sessionInviteResponse") {
        actions_.handleInviteResponse(message);
    } else if (type == "remoteEndpoints") {
        actions_.handleRemoteEndpoints(payload);
    } else if (type == "promoteInteractiveWake") {
        actions_.promoteInteractiveWake();
    } else if (type == "ping") {
        ping(message);
    } else if (type == "stats") {
        stats(message);
    } else if (InputIntake::handles(type)) {
        // Tested ahead of the two routers below, so a type claimed by the input intake never
        // reaches a branch there.
        input_.handle(type, message);
    } else if (routeStreamRequest(type, message) || routeSessionRequest(type, message)) {
    } else {
        // The routers do their work inside the condition above and return true for a type they
        // know, even if they dropped the message. Only a type that neither lists arrives here.
        unknown(type);
    }
}

// The result says whether the type belongs here, not whether the request was carried out. A
// request with missing fields, a value off the list or too old a protocol version still returns
// true; false would have it logged as unknown.
bool SenderControlDispatcher::routeStreamRequest(const std::string& type, const nlohmann::json& message) {
    if (type == "audioRequest") {
        auto enabled = boolean(message, "enabled");
        if (atLeast(12) && enabled) actions_.setAudioEnabled(*enabled);
    } else if (type == "maxFPSRequest") {
        auto enabled = boolean(message, "enabled");
        auto maxFPS = integer(message, "maxFPS");
        // The range is checked on the 64-bit value before the cast to int, so an oversized number
        // is dropped rather than cut down to a plausible rate: 1000 passes, 0 and 1001 do not.
        if (atLeast(15) && enabled && maxFPS && *maxFPS > 0 && *maxFPS <= 1000)
            actions_.applyMaxFPSRequest(*enabled, int(*maxFPS));
    } else if (type == "streamingPriorityRequest") {
        auto priority = string(message, "priority");
        if (atLeast(16) && priority && (*priority == "auto" || *priority == "preferFPS" || *priority == "preferLatency"))
            actions_.raise({OwnerRequest::Kind::streamingPriority, *priority});
    } else if (type == "streamingProfileRequest") {
        auto profile = string(message, "profile");
        if (atLeast(21) && profile && (*profile == "efficiency" || *profile == "performance" || *profile == "custom"))
            actions_.raise({OwnerRequest::Kind::streamingProfile, *profile, string(message, "customFrameRate")});
    } else if (type == "mirrorDisplayRequest") {
        if (atLeast(13))
            actions_.raise({OwnerRequest::Kind::mirrorDisplay, string(message, "selectedUUID").value_or("")});
    } else if (type == "videoRequest") {
        if (atLeast(9)) videoRequest(message);
    } else if (type == "displayModeRequest") {
        displayModeRequest(message);
    } else if (type == "kf") {
        actions_.log("phone requested keyframe");
        actions_.requestKeyframe();
    } else {
        return false;
    }
    return true;
}

// Returns true for known types, as the stream router does. "windowAction" appears in two branches
// and their order matters: "activate" with "ifOffscreen" true is let past the first and ends in
// the silent list at the bottom, while other window actions stop at the first, which logs them in
// Window mode.
bool SenderControlDispatcher::routeSessionRequest(const std::string& type, const nlohmann::json& message) {
    if (type == "allowInputRequest") {
        auto allowed = boolean(message, "allowed");
        if (atLeast(8) && allowed) actions_.handleInputRequest(*allowed);
    } else if (type == "lockScreenRequest") {
        // Anything but a real true closes the view, including a missing or mistyped "show".
        if (boolean(message, "show") == true) actions_.showLockScreen();
        else actions_.closeLockScreen();
    } else if (type == "lockMac") {
        lockHost(message);
    } else if (type == "trackpadLayoutWatch") {
        auto on = boolean(message, "on");
        // "on" is required, while a missing "workspaceTrackpad" reads as false, meaning a trackpad
        // outside Window mode.
        if (on) actions_.watchTrackpadLayout(*on, boolean(message, "workspaceTrackpad").value_or(false));
    } else if (type == "nativeAppGesture") {
        auto kind = string(message, "kind");
        auto phase = string(message, "phase");
        if (!atLeast(10) || !facts_.canInjectInput() || !kind || !phase) return true;
        if ((*kind != "magnify" && *kind != "rotate") || !message.contains("delta") || !message["delta"].is_number()) return true;
        // Tracking comes first in the condition on purpose: with the flag first, the gesture set
        // would no longer be updated once the line had been logged.
        if (actions_.trackNativeGesture(*kind, *phase) && !loggedNativeGestureLimitation_) {
            loggedNativeGestureLimitation_ = true;
            actions_.log("native app magnify/rotate unavailable: macOS has no public cross-process injection API");
        }
    } else if (type == "gesture") {
        auto name = string(message, "name");
        if (facts_.canInjectInput() && name && contains(kSystemGestures, *name)) actions_.performSystemGesture(*name);
    } else if (type == "clip") {
        // The whole message is passed on as text, and only while the host is unlocked.
        if (facts_.isHostUnlocked()) actions_.raise({OwnerRequest::Kind::clipboard, message.dump()});
    } else if (type == "workspaceRequest" || type == "workspaceFocus" || type == "menuRequest" || type == "menuPress" ||
               type == "workspaceRetry" || type == "workspaceBackdropRequest" ||
               (type == "windowAction" && !(string(message, "action") == "activate" && boolean(message, "ifOffscreen") == true))) {
        // No workspace engine runs in this session.
        if (facts_.mode() == CaptureMode::window && facts_.hello() && workspaceAllowed())
            actions_.log("workspace: " + type + " before Window mode started — ignored");
    } else if (type == "workspaceExtendedDisplayRequest") {
        actions_.handleWorkspaceExtendedDisplayRequest(message);
    } else if (type == "extendShapeRequest") {
        if (atLeast(14)) actions_.applyExtendShapeRequest(message);
    } else if (type == "windowFrame") {
        // No workspace engine carries a window frame out here: a device that may ask is told why not.
        if (workspaceAllowed())
            refuseWindowFrame(message, facts_.canInjectInput() ? WindowFrameResult::stale : WindowFrameResult::control);
    } else if (type == "displayArrangeRequest") {
        if (facts_.isAuthorized() && workspaceAllowed()) actions_.handleArrangementMessage(type, message);
    } else if (type == "displayArrangeKeep" || type == "displayArrangeRevert") {
        // Asks for an existing arrangement, not for workspace permission, so one already made can
        // still be kept or reverted after window streaming is switched off.
        if (facts_.isAuthorized() && facts_.hasDisplayArrangement()) actions_.handleArrangementMessage(type, message);
    } else if (type == "sleeping") {
        actions_.log("receiver went to sleep — ending session, reconnect armed for wake");
        actions_.peerSleeping();
    } else if (type == "closing") {
        actions_.log("receiver app closed — ending session");
        actions_.peerClosed();
    } else if (type == "keyboardState") {
        if (auto open = parseKeyboardState(message)) actions_.setKeyboardOpen(*open);
    } else if (type == "windowCatalogRequest" ||
               type == "windowThumbnailRequest" || type == "appCatalogRequest" || type == "appLaunch" ||
               type == "windowClose" || type == "displayIdentify" || type == "cursorToDisplay" ||
               type == "overviewCursorWatch" || type == "windowAction" || type == "filesRequest") {
        // Known types whose services this session does not run: read and dropped.
    } else {
        return false;
    }
    return true;
}

void SenderControlDispatcher::ping(const nlohmann::json& message) {
    const auto* t = member(message, "t");
    if (!t || !t->is_number()) return;
    // The device's "t" is returned with this computer's time as "mt". The sender's number comes
    // back as a decimal: a "t" of 5 returns as 5.0, equal in value but not in spelling.
    actions_.sendText("{\"type\":\"pong\",\"t\":" + roundTripDecimal(t->get<double>()) +
                      ",\"mt\":" + roundTripDecimal(facts_.wallClockMilliseconds()) + "}");
}

void SenderControlDispatcher::stats(const nlohmann::json& message) {
    // Written out again from the parsed message, so line breaks between fields are gone and the
    // log entry stays on one line. Invalid bytes would be replaced instead of raising an
    // exception.
    std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > kMaxLoggedStatsBytes) {
        // Cut on a character boundary so the line stays valid UTF-8.
        size_t cut = kMaxLoggedStatsBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        // The byte at the cut now starts a character. If a three-byte character lies across the
        // limit, the cut moves back by one or two bytes and the character is left out whole. The
        // ellipsis comes on top of the limit.
        text.resize(cut);
        text += "…";
    }
    actions_.log("PHONE-STATS " + text + " | mac pending=" + std::to_string(actions_.pendingSends()));
}

// Locks only if the host is unlocked and the device may inject input. Otherwise it answers
// straight away: "control" when the host is unlocked but input is not permitted, "locked" when
// there is nothing left to lock.
void SenderControlDispatcher::lockHost(const nlohmann::json& message) {
    if (!facts_.isAuthorized()) return;
    const auto req = integer(message, "req");
    const bool unlocked = facts_.isHostUnlocked();
    if (unlocked && facts_.canInjectInput()) {
        actions_.log("lock mac: requested by the device");
        actions_.lockHost(req);
        return;
    }
    nlohmann::ordered_json answer;
    answer["type"] = "lockMacResult";
    answer["result"] = unlocked ? "control" : "locked";
    if (req) answer["req"] = *req;
    actions_.send(answer);
}

// Window mode is judged by workspace support, the other two by protocol version 7. A window
// request that cannot be met, or is already met, is answered with the current state, so the device
// can correct its display. A mode with another name gets no answer.
void SenderControlDispatcher::displayModeRequest(const nlohmann::json& message) {
    const auto mode = string(message, "mode");
    if (mode == "window") {
        if (facts_.hello() && workspaceAllowed() && facts_.desiredVideoEnabled()) {
            // Held input is released before the mode changes, so a key or button pressed in the
            // old mode does not stay down in the new one.
            actions_.resetDeviceInput();
            if (facts_.mode() != CaptureMode::window) {
                actions_.raise({OwnerRequest::Kind::windowMode, "window"});
                return;
            }
        }
        actions_.sendDisplayModeState();
        return;
    }
    // A missing mode differs from both names and returns here, which is what makes the
    // dereferences below valid.
    if (!atLeast(7) || (mode != "mirror" && mode != "extend")) return;
    // Extend needs video to be wanted; mirror has no such condition.
    if (*mode == "extend" && !facts_.desiredVideoEnabled()) {
        actions_.sendDisplayModeState();
        return;
    }
    actions_.resetDeviceInput();
    const CaptureMode requested = *mode == "mirror" ? CaptureMode::mirror : CaptureMode::extend;
    // A request for the mode already in use is answered with the state and does not reach the
    // owner, though the input reset above has happened by then.
    if (facts_.mode() == requested) actions_.sendDisplayModeState();
    else actions_.raise({OwnerRequest::Kind::displayMode, *mode});
}

// The last field of the owner request changes meaning with the direction: on the way on it asks to
// resume Window mode, on the way off to preserve the capture mode. A request that changes nothing
// goes through setVideoEnabled, which leaves that field false.
void SenderControlDispatcher::videoRequest(const nlohmann::json& message) {
    auto enabled = boolean(message, "enabled");
    if (!enabled) return;
    if (*enabled) {
        // Resuming Window mode counts only where workspaces are allowed. If so, it is raised even
        // with video already on, since the mode may still have to change.
        const bool resumeWindow = workspaceAllowed() && boolean(message, "resumeWindow") == true;
        if (!facts_.desiredVideoEnabled() || resumeWindow)
            actions_.raise({OwnerRequest::Kind::videoEnabled, "", std::nullopt, true, resumeWindow});
        else actions_.setVideoEnabled(true);
        return;
    }
    if (facts_.desiredVideoEnabled())
        actions_.raise({OwnerRequest::Kind::videoEnabled, "", std::nullopt, false, boolean(message, "preserveCaptureMode") == true});
    else actions_.setVideoEnabled(false);
}

void SenderControlDispatcher::unknown(const std::string& type) {
    // The policy decides what gets logged, so a device sending ever new type names cannot fill the
    // log: a type is named once, then a single line announces the suppression with the capacity
    // reached. Any other decision writes nothing.
    const auto decision = unknownTypes_.decide(type);
    if (auto* log = std::get_if<UnknownControlTypeLogPolicy::Log>(&decision))
        actions_.log("unknown control message type: " + log->type + " — ignoring (logged once)");
    else if (auto* suppression = std::get_if<UnknownControlTypeLogPolicy::AnnounceSuppression>(&decision))
        actions_.log("additional unknown control message types suppressed after " + std::to_string(suppression->capacity) +
                     " distinct types");
}

}  // namespace velkora
