#pragma once
// The session's side of its display arrangement: what arranging may ask of the session, answered from the
// session's own state. Part of the session; included only by the session's own source files.
#include <cstdint>
#include <string>

#include "sender/session/SenderSession.h"
#include "sender/displays/SessionDisplayArrangement.h"

namespace velkora {

class SenderSession::ArrangementLink final : public SessionDisplayArrangement::Host {
public:
    explicit ArrangementLink(SenderSession& session) : s_(session) {}

    bool isStopped() const override { return s_.isStopped(); }
    bool isSessionAdmitted() const override { return s_.isSessionAdmitted(); }
    bool isWindowControlAllowed(uint64_t generation) const override { return s_.isWindowControlAllowed(generation); }
    void sendControlMessage(const nlohmann::ordered_json& message) override { s_.sendControlMessage(message); }
    void log(std::string_view line) override { s_.logLine(line); }
    std::string peerID() const override { return s_.settings_.transport ? s_.settings_.transport->tls().peerID : ""; }
    std::string pinnedPeerKey() const override {
        return s_.settings_.transport ? s_.settings_.transport->tls().pinnedPeerSPKI : "";
    }
    std::optional<std::string> trustedKeyOf(const std::string& peerID) const override {
        return s_.pinnedKeyOf_ ? s_.pinnedKeyOf_(peerID) : std::nullopt;
    }
    std::shared_ptr<VirtualDisplay> extendDisplay() const override { return s_.currentVirtualDisplay(); }

private:
    SenderSession& s_;
};

}  // namespace velkora
