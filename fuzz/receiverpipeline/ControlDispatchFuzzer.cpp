// Any payload the sender may send as a control message, before and after the session is admitted: the
// dispatcher drops what it cannot use and keeps going; the chunk assembler keeps state across inputs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "discovery/RemoteEndpointsMessage.h"
#include "wire/TrackpadLayout.h"
#include "receiver/ReceiverControlDispatcher.h"

namespace {

bool admitted = false;
velkora::ReceiverControlDispatcher::Handlers handlers() {
    // Every handler is installed: the dispatcher reads a message's fields only when someone listens.
    constexpr auto ignore = [](auto&&...) {};
    velkora::ReceiverControlDispatcher::Handlers h;
    h.sessionAdmitted = [] { return admitted; };
    h.displayPaused = ignore;
    h.senderClosed = ignore;
    h.senderIncompatible = ignore;
    h.sessionInvite = ignore;
    h.sessionInviteCancel = ignore;
    h.legacySender = ignore;
    h.welcome = ignore;
    h.welcomeFeatures = ignore;
    h.displayModeState = ignore;
    h.windowMode = ignore;
    h.videoState = ignore;
    h.maxFPSState = ignore;
    h.mirrorDisplayState = ignore;
    h.mirrorUnavailable = ignore;
    h.streamingPriority = ignore;
    h.inputReset = ignore;
    h.allowInputState = ignore;
    h.audioState = ignore;
    h.streamCodecState = ignore;
    h.extendShapeState = ignore;
    h.remoteEndpointsWanted = ignore;
    h.sendAudioRequest = ignore;
    h.senderWithoutAudio = ignore;
    h.wakeInfo = ignore;
    h.promoteInteractiveWakeResult = ignore;
    h.senderTooOld = ignore;
    h.streamingProfileState = ignore;
    h.lockNotice = ignore;
    h.lockScreenInputRefused = ignore;
    h.displaySleep = ignore;
    h.receiverUIPreferences = ignore;
    h.smartTouchProbeResult = ignore;
    h.textCaret = ignore;
    h.trackpadLayoutSupported = ignore;
    h.senderUserName = ignore;
    h.updateRequired = ignore;
    h.workspaceEvent = ignore;
    // A sender's address report goes through the parse and the tailnet filter it meets in the session.
    h.remoteEndpoints = [](std::string_view payload) { (void)velkora::parseRemoteEndpointsMessage(payload); };
    // So does a trackpad layout through its parse.
    h.trackpadLayoutState = [](const nlohmann::json& message) { (void)velkora::TrackpadLayoutWire::parse(message); };
    return h;
}

velkora::ReceiverControlDispatcher& dispatcher() {
    static velkora::ReceiverControlDispatcher instance(handlers(), {[] { return 1.0; }, [] { return 1.0e12; }});
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    admitted = (data[0] & 1) != 0;
    dispatcher().handle(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
