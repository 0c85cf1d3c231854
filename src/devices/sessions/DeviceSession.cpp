/*
 * Derives labels, identities and restart state from the session record without changing it.
 */
#include "devices/sessions/DeviceSession.h"

namespace velkora {

std::optional<std::string> DeviceSession::connectionRouteLabel() const {
    if (!route) return std::nullopt;
    // The description must belong to the current route, so one left from another route cannot
    // yield the cable label.
    const bool thunderbolt = pathDescription && pathDescription->route == *route && pathDescription->isDirectCable;
    return thunderbolt ? std::string("Thunderbolt") : std::string(rawValue(*route));
}

std::string DeviceSession::statusLine() const {
    auto label = connectionRouteLabel();
    return label ? status + " \u00b7 " + *label : status;
}

std::set<std::string> DeviceSession::identifiers() const {
    // Prefixes keep equal text from different sources apart; equal logical and session IDs
    // collapse into one entry.
    std::set<std::string> ids{logicalID, id};
    if (deviceID) ids.insert("install:" + *deviceID);
    if (usbUDID) ids.insert("usb:" + *usbUDID);
    if (wifiServiceName) ids.insert("wifi:" + *wifiServiceName);
    return ids;
}

std::optional<SessionContinuation> DeviceSession::continuation() const {
    if (failed) return std::nullopt;
    SessionContinuation next{invitation, awaitingLocalApproval, controlAllowedForSession, controlHeld};
    // Changes the copy in `next`; this session's invitation keeps its intent.
    if (invitationAdmitted) next.invitation.intent = SessionInvitationIntent::automatic;
    return next;
}

}  // namespace velkora
