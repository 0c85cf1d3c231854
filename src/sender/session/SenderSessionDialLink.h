#pragma once
// The session's side of its dial: what the dial may ask of the session, answered from the session's own
// state. Part of the session; included only by the session's own source files.
#include <string>

#include "sender/session/SenderSession.h"
#include "sender/connection/SessionDial.h"

namespace velkora {

class SenderSession::DialLink final : public SessionDial::Host {
public:
    explicit DialLink(SenderSession& session) : s_(session) {}

    bool stopped() const override { return s_.isStopped(); }
    const std::string& endpointName() const override { return s_.settings_.endpointName; }
    bool awaitingWake() const override { return s_.settings_.awaitingWake; }
    const std::optional<SenderTransport>& transport() const override { return s_.settings_.transport; }
    void recordTransport(SenderTransport transport) override { s_.settings_.transport = std::move(transport); }
    NetworkTransportPreference networkPreference() const override { return s_.settings_.networkPreference; }
    SenderRecovery* recovery() override { return s_.recovery_.get(); }
    bool isCurrentConnection(const SenderTransportConnection* connection) const override {
        return s_.isCurrentConnection(connection);
    }
    void postStatus(std::string text) override { s_.postStatus(std::move(text)); }
    void log(std::string_view line) override { s_.logLine(line); }
    void endForTrustFailure(std::string text, Error helloError) override {
        s_.endForTrustFailure(std::move(text), std::move(helloError));
    }
    void assertOnQueue(const char* step) const override { s_.assertOnQueue(step); }
    SessionDial::Guard guard() override {
        return [box = s_.selfBox_](const std::function<void(SessionDial&)>& step) {
            auto sender = box->load().lock();
            if (!sender) return false;
            step(*sender->dial_);
            return true;
        };
    }

private:
    SenderSession& s_;
};

}  // namespace velkora
