// The session's side of the hello gate: the throttled log of undecodable hellos and the refusal that
// ends the session for an impossible display.
#include "sender/handshake/HelloValidation.h"
#include "sender/session/SenderSession.h"

namespace velkora {

bool SenderSession::checkHelloBounds(const std::optional<DeviceHello>& hello, int64_t byteCount) {
    auto verdict = velkora::checkHelloBounds(hello);
    switch (verdict.kind) {
    case HelloBoundsVerdict::Kind::accepted: return true;
    case HelloBoundsVerdict::Kind::undecodable: unparseableControlLog_->record(byteCount); return false;
    case HelloBoundsVerdict::Kind::refused: refuseHello(verdict.field); return false;
    }
    return false;
}

void SenderSession::refuseHello(HelloField field) {
    if (stoppedMirror_.get()) return;  // already down
    logLine(helloRefusedLogLine(field));
    if (recovery_) recovery_->invalidateSession("malformedHello");
    endForTrustFailure(std::string(kDisplaySizeRefusedText), Error{"cancelled: the hello was refused", ECANCELED});
}

void SenderSession::endForTrustFailure(std::string text, Error helloError) {
    // Ownership ends here, and the stream it held stops now: the later teardown finds none left to stop.
    // Samples the stream still hands over are dropped at the door, since the session owns no stream any
    // more; the teardown's generation step drops what is already on its way to the encoder.
    if (auto stream = stopCaptureOwnership()) stream->stopCapture();
    assertOnQueue("closing the connection");
    if (connection_) connection_->closeQUICAndCancelConnection();
    helloWait_.fail(std::move(helloError));
    runOnMainActor([box = selfBox_, text = std::move(text)] {
        auto sender = box->load().lock();
        if (sender && sender->onTrustFailure) sender->onTrustFailure(text);
    });
}

}  // namespace velkora
