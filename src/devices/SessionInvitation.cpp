#include "devices/SessionInvitation.h"

#include "pairing/DeviceIdentity.h"

namespace velkora {

SessionInvitation SessionInvitation::fresh(SessionRole initiator, SessionInvitationIntent intent) {
    SessionInvitation invitation;
    invitation.id = newInstallationID();
    invitation.initiator = initiator;
    invitation.intent = intent;
    return invitation;
}

}  // namespace velkora
