// The session's capture-start host.
#include "sender/session/SenderSessionStartLink.h"

namespace velkora {

CaptureStartHost::Reach SenderSession::captureStartReach() const { return captureStartLink_->reach(); }

}  // namespace velkora
