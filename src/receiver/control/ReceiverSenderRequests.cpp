/*
 * Turns each local wish into a JSON message for effects_.send, once the gates in facts_ and gates_
 * let it through. Mirror or extend, frame rate and extend shape are tracked: the request is marked
 * pending under a generation, sent, and given a delayed check that drops it if that same
 * generation is still waiting. The Confirmed methods settle such a request with the sender's
 * answer, and the reset methods forget it. The other requests are sent without waiting for a
 * reply. Changes to tracked state end in changed(), so a listener can read the accessors again.
 */
#include "receiver/control/ReceiverSenderRequests.h"

#include <set>

#include "foundation/Log.h"

namespace velkora {
namespace {

const char* wireName(ReceiverDisplayMode mode) { return mode == ReceiverDisplayMode::mirror ? "mirror" : "extend"; }

// A preference as logged when its request times out.
std::string describe(const std::optional<ReceiverMaxFPSPreference>& preference) {
    if (!preference) return "unknown";
    return "ReceiverMaxFPSPreference(enabled: " + std::string(preference->enabled ? "true" : "false") +
           ", maxFPS: " + std::to_string(preference->maxFPS) + ")";
}

}  // namespace

// Keeps a reference to the gates, not a copy: they must outlive this object, and a sender version
// learned later counts from the next request on.
ReceiverSenderRequests::ReceiverSenderRequests(const ReceiverInputGates& gates, Effects effects)
    : gates_(gates), effects_(std::move(effects)) {}

bool ReceiverSenderRequests::connectedWith(int minimumProtocolVersion) const {
    return facts_.connected && gates_.senderProtocolVersion >= minimumProtocolVersion;
}

// This effect may be left empty, as may sendKeyboardCancel and storeAudioPreference. send and
// after are called unchecked, and an empty std::function throws when called.
void ReceiverSenderRequests::changed() const {
    if (effects_.changed) effects_.changed();
}

bool ReceiverSenderRequests::sendWorkspaceMessage(const nlohmann::ordered_json& message) {
    if (!facts_.connected || !message.is_object()) return false;
    const bool connectedInFront = !facts_.senderLocked && facts_.phase == ReceiverSessionPhase::connected &&
                                  gates_.localInputSurfaceOpen;
    // Recognised by the key alone, whatever its value. It needs video off, while the display
    // request below needs video on, so a message that is both is always refused.
    if (message.contains("trackpadStagePeek") &&
        (facts_.videoEnabled || !connectedInFront || !facts_.trackpadLayoutControlGranted))
        return false;
    // This device's own display is asked for with control of the sender, from the window in front.
    auto type = message.find("type");
    if (type != message.end() && type->is_string() && *type == "workspaceExtendedDisplayRequest" &&
        (!facts_.videoEnabled || !connectedInFront || !facts_.inputControlGranted))
        return false;
    effects_.send(message);
    return true;
}

// Window mode bypasses displayMode_: there is no pending state and no timeout, and a second call
// sends the message again.
bool ReceiverSenderRequests::requestWindowMode() {
    if (!connectedWith(7)) return false;
    ++controlResets_;
    if (effects_.sendKeyboardCancel) effects_.sendKeyboardCancel();
    effects_.send({{"type", "displayModeRequest"}, {"mode", "window"}});
    changed();
    return true;
}

bool ReceiverSenderRequests::requestDisplayMode(ReceiverDisplayMode mode) {
    if (!connectedWith(7)) return false;
    if (mode == ReceiverDisplayMode::extend && !facts_.videoEnabled) return false;
    // The last gate: once begin accepts, nothing below can refuse, so an accepted mode is always
    // sent and gets its timeout.
    if (!displayMode_.begin(mode, facts_.windowModeActive)) return false;
    ++controlResets_;
    if (effects_.sendKeyboardCancel) effects_.sendKeyboardCancel();
    effects_.send({{"type", "displayModeRequest"}, {"mode", wireName(mode)}});
    const int64_t generation = displayMode_.pendingGeneration;
    effects_.after(kConfirmationWait, [this, generation] {
        // The mode may have been settled, or a newer request begun, during the wait. Either way
        // this timer no longer has anything to expire.
        if (!displayMode_.pendingMode || displayMode_.pendingGeneration != generation) return;
        displayMode_.expire(generation);
        log("display mode request timed out — keeping " +
            std::string(displayMode_.confirmedMode ? wireName(*displayMode_.confirmedMode) : "unknown"));
        changed();
    });
    changed();
    return true;
}

void ReceiverSenderRequests::requestMirrorDisplay(const std::optional<std::string>& uuid) {
    if (!connectedWith(13)) return;
    nlohmann::ordered_json message{{"type", "mirrorDisplayRequest"}};
    // A chosen display must be in the sender's last reported list. With no list yet, every uuid is
    // dropped without a message.
    if (uuid) {
        std::set<std::string> listed;
        if (facts_.mirrorDisplays)
            for (const auto& display : facts_.mirrorDisplays->displays) listed.insert(display.uuid);
        if (!listed.count(*uuid)) return;
        message["selectedUUID"] = *uuid;
    }
    effects_.send(message);
}

bool ReceiverSenderRequests::requestMaxFPS(bool enabled, int64_t maxFPS) {
    if (!connectedWith(15)) return false;
    const ReceiverMaxFPSPreference wanted{enabled, maxFPS};
    // A pending request blocks every other one, even for a different rate. With nothing confirmed
    // yet the comparison is false, so the first request goes through.
    if (maxFPS_.pending || maxFPS_.confirmed == wanted) return false;
    // Stored before sending, so that a confirmation arriving during send finds the request and
    // clears it.
    maxFPS_.pending = wanted;
    const int64_t generation = ++maxFPS_.pendingGeneration;
    effects_.send({{"enabled", enabled}, {"maxFPS", maxFPS}, {"type", "maxFPSRequest"}});
    effects_.after(kConfirmationWait, [this, generation] {
        // Example: request 1 goes out at 0 s and is confirmed at 3 s, request 2 goes out at 10 s.
        // Timer 1 fires at 15 s, sees generation 2 and leaves; without the comparison it would
        // drop request 2 after 5 s instead of 15.
        if (!maxFPS_.pending || maxFPS_.pendingGeneration != generation) return;
        maxFPS_.pending.reset();
        log("max FPS request timed out — keeping " + describe(maxFPS_.confirmed));
        changed();
    });
    changed();
    return true;
}

bool ReceiverSenderRequests::requestExtendShape(const ExtendDisplayShapePreference& preference) {
    if (!connectedWith(14)) return false;
    if (extendShape_.pending || extendShape_.confirmed == preference) return false;
    extendShape_.pending = preference;
    const int64_t generation = ++extendShape_.pendingGeneration;
    auto message = preference.wireFields();
    // Set after the shape's own fields, so this type holds even if they carry one.
    message["type"] = "extendShapeRequest";
    effects_.send(message);
    effects_.after(kConfirmationWait, [this, generation] {
        // Same rule as for the frame rate: only the timer of the request still waiting may drop
        // it.
        if (!extendShape_.pending || extendShape_.pendingGeneration != generation) return;
        extendShape_.pending.reset();
        log("extend shape request timed out — keeping " +
            std::string(extendShape_.confirmed ? rawValue(extendShape_.confirmed->shape) : "unknown"));
        changed();
    });
    changed();
    return true;
}

// Needs a connection but no minimum version; the values go out as given, unchecked.
void ReceiverSenderRequests::requestStreamingProfile(const std::string& profile, const std::string& customFrameRate) {
    if (!facts_.connected) return;
    effects_.send({{"type", "streamingProfileRequest"}, {"profile", profile}, {"customFrameRate", customFrameRate}});
}

void ReceiverSenderRequests::sendStreamingPriority(const std::string& priority) {
    if (!facts_.connected) return;
    effects_.send({{"type", "streamingPriorityRequest"}, {"priority", priority}});
}

void ReceiverSenderRequests::sendVideoRequest(bool enabled, bool preserveCaptureMode, bool resumeWindow) {
    if (!connectedWith(9)) return;
    nlohmann::ordered_json message{{"type", "videoRequest"}, {"enabled", enabled}};
    // Each flag belongs to one direction, preserveCaptureMode to switching off and resumeWindow to
    // switching on. A flag that does not apply is left out, not sent as false.
    if (!enabled && preserveCaptureMode && facts_.senderPreservesCaptureMode) message["preserveCaptureMode"] = true;
    else if (enabled && resumeWindow) message["resumeWindow"] = true;
    effects_.send(message);
}

void ReceiverSenderRequests::setAudioPreferred(bool enabled) {
    // Stored ahead of the gate, so the choice is kept even with no connection or a sender below
    // version 12.
    if (effects_.storeAudioPreference) effects_.storeAudioPreference(enabled);
    if (!connectedWith(12)) return;
    effects_.send({{"type", "audioRequest"}, {"enabled", enabled}});
}

void ReceiverSenderRequests::sendAllowInputRequest(bool allowed) {
    if (!connectedWith(8)) return;
    effects_.send({{"type", "allowInputRequest"}, {"allowed", allowed}});
}

void ReceiverSenderRequests::sendPromoteInteractiveWake() {
    if (!facts_.connected) return;
    log("wakeDebug: promoteInteractiveWake request sent");
    effects_.send({{"type", "promoteInteractiveWake"}});
}

void ReceiverSenderRequests::displayModeConfirmed(ReceiverDisplayMode mode) {
    // Compared before confirm updates the state. A mode the sender reports without a matching
    // pending request is still confirmed, but not counted.
    const bool matched = displayMode_.pendingMode == mode;
    displayMode_.confirm(mode);
    if (matched) ++displayModeConfirmations_;
    changed();
}

void ReceiverSenderRequests::maxFPSConfirmed(const MaxFPSStateUpdate& update) {
    maxFPS_.confirmed = update.preference;
    // Any report ends the wait, even one that differs from the wish: with 120 pending and 60
    // reported, 60 is confirmed and nothing stays pending.
    maxFPS_.pending.reset();
    lastMaxFPSState_ = update;
    changed();
}

void ReceiverSenderRequests::extendShapeConfirmed(const ExtendDisplayShapePreference& shape, bool desktopSizeReported) {
    senderReportsDesktopSize_ = desktopSizeReported;
    extendShape_.confirmed = shape;
    extendShape_.pending.reset();
    changed();
}

void ReceiverSenderRequests::resetDisplayMode() {
    displayMode_.reset();
    changed();
}

// pendingGeneration is left alone on purpose: if it restarted at 0, the next session's first
// request would be number 1 again, and an old timer for 1 could drop it.
void ReceiverSenderRequests::resetMaxFPS() {
    maxFPS_.confirmed.reset();
    maxFPS_.pending.reset();
    lastMaxFPSState_.reset();
    changed();
}

void ReceiverSenderRequests::resetExtendShape() {
    extendShape_.confirmed.reset();
    extendShape_.pending.reset();
    senderReportsDesktopSize_ = false;
    changed();
}

}  // namespace velkora
