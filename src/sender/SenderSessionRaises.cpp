// Device requests the owner decides: each becomes one main-actor task that reaches the sender through
// its self box and drops a request that was superseded while the task waited.
#include "sender/SenderSession.h"

namespace velkora {

// The test runs on the main actor immediately before the call, not when the request is raised, so
// it sees changes made during the wait. The task reaches the sender through the box and does
// nothing if it is gone.
void SenderSession::raiseToOwner(std::function<bool(SenderSession&)> stillCurrent,
                                 std::function<void(SenderSession&)> call) {
    runOnMainActor([box = selfBox_, stillCurrent = std::move(stillCurrent), call = std::move(call)] {
        auto sender = box->load().lock();
        if (!sender || !stillCurrent(*sender)) return;
        call(*sender);
    });
}

// If revision 4 is issued while the task for revision 3 waits, the owner isn't asked about 3.
void SenderSession::raiseAllowInputRequest(uint64_t generation, uint64_t revision) {
    raiseToOwner([=](SenderSession& s) { return s.isCurrentInputRequest(generation, revision); },
                 [=](SenderSession& s) {
                     if (s.onAllowInputRequest) s.onAllowInputRequest(generation, revision);
                 });
}

// Carries a revision too, so a late cancellation can't dismiss a newer request.
void SenderSession::raiseAllowInputCancelled(uint64_t generation, uint64_t revision) {
    raiseToOwner([=](SenderSession& s) { return s.isCurrentInputRequest(generation, revision); },
                 [](SenderSession& s) {
                     if (s.onAllowInputCancelled) s.onAllowInputCancelled();
                 });
}

// Tests only the connection, since these requests have no revision: two raised on one connection
// both reach the callback.
void SenderSession::raiseVideoEnabledRequest(uint64_t generation, bool enabled, bool preserveCaptureMode,
                                             bool resumeWindow) {
    raiseToOwner([=](SenderSession& s) { return s.sessionAuthorization().snapshot().isAdmittedFor(generation); },
                 [=](SenderSession& s) {
                     if (s.onVideoEnabledRequest) s.onVideoEnabledRequest(enabled, preserveCaptureMode, resumeWindow);
                 });
}

}  // namespace velkora
