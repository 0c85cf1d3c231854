#pragma once
// The local user's answers to a session that waits for approval, and what each one means.
#include <optional>

#include "devices/consent/PeerPolicyStore.h"
#include "wire/CaptureMode.h"

namespace velkora {

enum class SenderApprovalDecision { rejectPermanently, rejectForSession, allowMirror, allowExtend, allowPermanently };

struct SenderApprovalEffect {
    bool allowsSession = false;
    std::optional<IncomingSessionPeerPolicy> policyToStore;
    std::optional<CaptureMode> mode;  // none: the mode the approval asked for
};

SenderApprovalEffect effectOf(SenderApprovalDecision decision);

}  // namespace velkora
