/*
 * Derives a session's status text, identifiers and continuation from its fields, changing none of
 * them.
 */
#include "devices/DeviceSession.h"

namespace velkora {

std::string DeviceSession::statusLine() const {
    if (!route) return status;
    // The path description counts only while it describes the current route.
    bool thunderbolt = pathDescription && pathDescription->route == *route && pathDescription->isDirectCable;
    return status + " \u00b7 " + (thunderbolt ? std::string("Thunderbolt") : std::string(rawValue(*route)));
}

std::set<std::string> DeviceSession::identifiers() const {
    // The prefixes keep equal text from different sources apart.
    std::set<std::string> ids{logicalID, id};
    if (deviceID) ids.insert("install:" + *deviceID);
    if (usbUDID) ids.insert("usb:" + *usbUDID);
    if (wifiServiceName) ids.insert("wifi:" + *wifiServiceName);
    return ids;
}

std::optional<SessionContinuation> DeviceSession::continuation() const {
    if (failed) return std::nullopt;
    SessionContinuation next{invitation, awaitingLocalApproval};
    // Only the copy's intent changes; the session's own invitation stays as it was.
    if (invitationAdmitted) next.invitation.intent = SessionInvitationIntent::automatic;
    return next;
}

}  // namespace velkora
