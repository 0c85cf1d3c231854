#pragma once
// How a sender session reports to its owner. The owner assigns the callbacks right after creating the
// session; the session calls them only from tasks on the main actor, skipping empty ones.
#include <cstdint>
#include <functional>
#include <string>

#include "sender/start/CaptureOwnership.h"
#include "sender/video/FrameRatePolicy.h"
#include "sender/control/SenderControlDispatch.h"
#include "sender/capture/SenderDisplayTypes.h"
#include "wire/SessionInvitation.h"
#include "transport/policy/TransportProtocolSelector.h"

namespace velkora {

struct SenderStatusSink {
    std::function<void(const std::string&)> onStatus;
    std::function<void(int64_t framesSent, double megabitsPerSecond)> onStats;
    std::function<void(bool videoActive, bool audioActive, int64_t width, int64_t height, int64_t fps)> onMediaState;
    std::function<void(CaptureLifecyclePhase)> onCaptureLifecycleChanged;
    std::function<void()> onDisconnected;
    std::function<void()> onPeerSleeping;
    // A device request the owner decides (stream settings, display mode, video, clipboard).
    std::function<void(const OwnerRequest&)> onOwnerRequest;
    std::function<void()> onPeerClosed;
    std::function<void()> onCaptureStoppedByUser;
    std::function<void(ExtendDisplayShapePreference)> onExtendShapeChanged;
    std::function<void(ReceiverMaxFPSPreference)> onMaxFPSChanged;
    std::function<void(bool)> onSessionInputGrantChanged;
    std::function<void()> onInputAuthorityReset;
    std::function<void(uint32_t)> onDisplayIdentityBumped;
    // The session streams Mirror instead of the mode it was started in, which cannot run here.
    std::function<void()> onFellBackToMirror;
    // The protocol of the new connection; nothing for a USB connection.
    std::function<void(std::optional<NetworkTransportProtocol>)> onNetworkProtocol;
    std::function<void(SessionInvitationProgress)> onInvitationProgress;
    // A connection of the session was let in: its first, or one made again (another route, a redial).
    std::function<void()> onConnectionAdmitted;
};

}  // namespace velkora
