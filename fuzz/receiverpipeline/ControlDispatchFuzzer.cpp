// Any payload the sender may send as a control message, before and after the session is admitted: the
// dispatcher drops what it cannot use and keeps going; the chunk assembler keeps state across inputs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "discovery/RemoteEndpointsMessage.h"
#include "wire/TrackpadLayout.h"
#include "receiver/control/ReceiverControlDispatcher.h"

namespace {

bool admitted = false;
velkora::ReceiverControlDispatcher::Handlers handlers() {
    // Every handler is installed: the dispatcher reads a message's fields only when someone listens.
    constexpr auto ignore = [](auto&&...) {};
    velkora::ReceiverControlDispatcher::Handlers h;
    h.sessionAdmitted = [] { return admitted; };
    h.media.displayPaused = ignore;
    h.senderReports.displayPaused = ignore;
    h.admission.senderClosed = ignore;
    h.admission.senderIncompatible = ignore;
    h.admission.sessionInvite = ignore;
    h.admission.sessionInviteCancel = ignore;
    h.admission.legacySender = ignore;
    h.senderReports.welcome = ignore;
    h.senderReports.welcomeFeatures = ignore;
    h.senderReports.displayModeState = ignore;
    h.senderReports.windowMode = ignore;
    h.senderReports.videoState = ignore;
    h.requests.maxFPSState = ignore;
    h.requests.mirrorDisplayState = ignore;
    h.senderReports.mirrorUnavailable = ignore;
    h.senderReports.streamingPriority = ignore;
    h.senderReports.inputReset = ignore;
    h.senderReports.allowInputState = ignore;
    h.senderReports.audioState = ignore;
    h.senderReports.streamCodecState = ignore;
    h.requests.extendShapeState = ignore;
    h.requests.remoteEndpointsWanted = ignore;
    h.requests.sendAudioRequest = ignore;
    h.senderReports.senderWithoutAudio = ignore;
    h.requests.wakeInfo = ignore;
    h.senderReports.promoteInteractiveWakeResult = ignore;
    h.senderReports.senderTooOld = ignore;
    h.senderReports.streamingProfileState = ignore;
    h.senderReports.lockNotice = ignore;
    h.senderReports.lockScreenInputRefused = ignore;
    h.senderReports.displaySleep = ignore;
    h.senderReports.receiverUIPreferences = ignore;
    h.senderReports.smartTouchProbeResult = ignore;
    h.senderReports.textCaret = ignore;
    h.senderReports.trackpadLayoutSupported = ignore;
    h.senderReports.senderUserName = ignore;
    h.senderReports.updateRequired = ignore;
    h.workspaceEvent = ignore;
    // A sender's address report goes through the parse and the tailnet filter it meets in the session.
    h.requests.remoteEndpoints = [](std::string_view payload) { (void)velkora::parseRemoteEndpointsMessage(payload); };
    // So does a trackpad layout through its parse.
    h.senderReports.trackpadLayoutState = [](const nlohmann::json& message) { (void)velkora::TrackpadLayoutWire::parse(message); };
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
