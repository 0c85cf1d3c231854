// The session makes its dial with what the environment brought for dialing.
#include "sender/session/SenderSessionDialLink.h"

namespace velkora {

void SenderSession::makeDial(SenderSessionEnvironment& environment) {
    dialLink_ = std::make_unique<DialLink>(*this);
    dial_ = std::make_unique<SessionDial>(
        SessionDial::Collaborators{queue_, connection_, &defaults_, &quicCooldowns_, &quicHints_,
                                   std::move(environment.connect), std::move(environment.usbBridges),
                                   std::move(environment.localNetworkProbe), std::move(environment.connectFrom)},
        *dialLink_);
}

}  // namespace velkora
