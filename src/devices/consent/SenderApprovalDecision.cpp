/*
 * Maps each answer to whether the session goes on, which policy is stored and which mode is
 * forced; an empty policy leaves the stored one alone.
 */
#include "devices/consent/SenderApprovalDecision.h"

namespace velkora {

SenderApprovalEffect effectOf(SenderApprovalDecision decision) {
    switch (decision) {
        case SenderApprovalDecision::rejectPermanently: return {false, IncomingSessionPeerPolicy::blocked, std::nullopt};
        case SenderApprovalDecision::rejectForSession: return {false, std::nullopt, std::nullopt};
        case SenderApprovalDecision::allowMirror: return {true, std::nullopt, CaptureMode::mirror};
        case SenderApprovalDecision::allowExtend: return {true, std::nullopt, CaptureMode::extend};
        case SenderApprovalDecision::allowPermanently: return {true, IncomingSessionPeerPolicy::alwaysAllow, std::nullopt};
    }
    // Reached only by a value outside the enumerators: it refuses and stores nothing.
    return {};
}

}  // namespace velkora
