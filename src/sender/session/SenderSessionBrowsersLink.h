#pragma once
// The session's side of its window and file browsers: what they may ask of the session, answered from the
// session's own state. Part of the session; included only by the session's own source files.
#include <cstdint>
#include <string>

#include "sender/session/SenderSession.h"

namespace velkora {

class SenderSession::BrowsersLink final : public SessionWindowBrowsers::Host, public SessionFileBrowser::Host {
public:
    explicit BrowsersLink(SenderSession& session) : s_(session) {}

    // SessionWindowBrowsers::Host and SessionFileBrowser::Host
    uint64_t activeConnectionGeneration() const override { return s_.activeConnectionGeneration(); }
    bool isSessionAdmitted() const override { return s_.isSessionAdmitted(); }
    void sendControlMessage(const nlohmann::ordered_json& message) override {
        s_.sendControlMessage(message);
        // A files answer to a request of the device, once the owner's question is no longer open: an orderly
        // end after it is the device's goodbye. While the owner is still asked ("asking"), a connection that
        // ends is lost, and the question is asked again on the next one.
        if (s_.recovery_ && message.is_object() && message.contains("req") && message.value("type", "") == "files" &&
            message.value("error", "") != "asking" && message.value("state", "") != "asking")
            s_.recovery_->noteRequestAnswered();
    }

    // SessionWindowBrowsers::Host
    bool isStopped() const override { return s_.isStopped(); }
    bool videoEnabled() const override { return s_.videoEnabled(); }
    bool captureActive() const override { return s_.captureActive(); }
    bool connectionReady() const override { return s_.transport_ && s_.transport_->connectionReady(); }
    bool isUnlocked() const override { return s_.privacyGate_.isUnlocked(); }
    bool isWindowControlAllowed(uint64_t generation) const override { return s_.isWindowControlAllowed(generation); }
    // The device goes by the name this computer knows it by, as in the other panels that name it; by its
    // kind only when it has none.
    WindowBrowserDevice browsingDevice() const override {
        if (!s_.settings_.endpointName.empty()) return {pinnedPeerID(), s_.settings_.endpointName};
        return {pinnedPeerID(), s_.lastHello() ? s_.lastHello()->deviceLabel() : std::string("device")};
    }

    // SessionFileBrowser::Host
    std::string pinnedPeerID() const override {
        return s_.settings_.transport ? s_.settings_.transport->tls().peerID : std::string();
    }

private:
    SenderSession& s_;
};

}  // namespace velkora
