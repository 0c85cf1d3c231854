#pragma once
// The session's side of its Mirror readiness waits: what a wait may ask of the session, answered from the
// session's own state. Part of the session; included only by the session's own source files.
#include <cstdint>

#include "sender/session/SenderSession.h"
#include "sender/mirror/SessionMirrorReadiness.h"

namespace velkora {

class SenderSession::MirrorReadinessLink final : public SessionMirrorReadiness::Host {
public:
    explicit MirrorReadinessLink(SenderSession& session) : s_(session) {}

    bool isStopped() const override { return s_.isStopped(); }
    bool isApplicationReady(uint64_t generation) const override { return s_.authenticatedSession_.isReady(generation); }
    bool isWakeRequestedByUser(uint64_t generation) const override { return s_.isWakeRequestedByUser(generation); }
    bool streamInstalled() const override { return s_.media_->ownership().stream && !s_.media_->ownership().inFlight; }
    void sendMirrorUnavailable() override { s_.sendMirrorUnavailable(); }
    void log(std::string_view line) override { s_.logLine(line); }

private:
    SenderSession& s_;
};

}  // namespace velkora
