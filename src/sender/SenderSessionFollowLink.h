#pragma once
// The session's side of a follow of the session (by a start-up or a Window-mode start): what the follow may
// ask of the session, answered from the session's own state. Part of the session; included only by the
// session's own source files.
#include <cstdint>
#include <functional>

#include "sender/SenderSession.h"
#include "sender/SessionFollow.h"

namespace velkora {

class SenderSession::FollowLink final : public SessionFollow::Host {
public:
    explicit FollowLink(SenderSession& session) : s_(session) {}

    bool isStopped() const override { return s_.isStopped(); }
    bool isReady(uint64_t generation) const override { return s_.authenticatedSession_.isReady(generation); }
    bool isAdmittedFor(uint64_t generation) const override {
        return s_.sessionAuthorization_.snapshot().isAdmittedFor(generation);
    }
    void waitForHello(HelloWait::Waiter waiter) override { s_.waitForHello(std::move(waiter)); }
    void awaitSessionAdmission(std::function<void(Result<uint64_t>)> waiter) override {
        s_.awaitSessionAdmission(std::move(waiter));
    }

private:
    SenderSession& s_;
};

}  // namespace velkora
