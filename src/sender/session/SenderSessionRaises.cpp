// Device requests the owner decides: each becomes one main-actor task that reaches the sender through
// its self box and drops a request that was superseded while the task waited.
#include "sender/session/SenderSession.h"

namespace velkora {

void SenderSession::raiseToOwner(std::function<bool(SenderSession&)> stillCurrent, OwnerRequest request) {
    runOnMainActor([box = selfBox_, stillCurrent = std::move(stillCurrent), request = std::move(request)] {
        auto sender = box->load().lock();
        if (!sender || !stillCurrent(*sender)) return;
        if (sender->statusSink_->onOwnerRequest) sender->statusSink_->onOwnerRequest(request);
    });
}

namespace {

OwnerRequest ownerInputRequest(bool asked, uint64_t generation, uint64_t revision) {
    OwnerRequest request{OwnerRequest::Kind::inputRequest};
    request.enabled = asked;
    request.generation = generation;
    request.revision = revision;
    return request;
}

}  // namespace

void SenderSession::raiseAllowInputRequest(uint64_t generation, uint64_t revision) {
    raiseToOwner([=](SenderSession& s) { return s.isCurrentInputRequest(generation, revision); },
                 ownerInputRequest(true, generation, revision));
}

void SenderSession::raiseAllowInputCancelled(uint64_t generation, uint64_t revision) {
    raiseToOwner([=](SenderSession& s) { return s.isCurrentInputRequest(generation, revision); },
                 ownerInputRequest(false, generation, revision));
}

void SenderSession::raiseVideoEnabledRequest(uint64_t generation, bool enabled, bool preserveCaptureMode,
                                             bool resumeWindow) {
    OwnerRequest request{OwnerRequest::Kind::videoEnabled};
    request.enabled = enabled;
    request.flag = enabled ? resumeWindow : preserveCaptureMode;
    request.generation = generation;
    raiseToOwner([=](SenderSession& s) { return s.sessionAuthorization().snapshot().isAdmittedFor(generation); },
                 std::move(request));
}

}  // namespace velkora
