/*
 * Builds sessions in stages: one is connected with a matching key, then the device's hello is fed
 * in, then its acceptance of the invitation. Messages enter on the session's queue and the main
 * actor is drained after them, so their effects can be read when the helper returns. The reading
 * helpers parse the payloads the harness recorded.
 */
#pragma once
// A session dialled to a paired device on connection generation 1, with helpers that play the device's
// hello and read what the session sent.
#include <nlohmann/json.hpp>

#include "sender/control/SessionHarness.h"

namespace velkora::testing {

struct HelloAdmission : SessionHarness {
    // A session of `mode` dialled to the device.
    std::shared_ptr<SenderSession> makeDeviceSession(SenderSettings settings = {},
                                                     CaptureMode mode = CaptureMode::mirror) {
        // Transport and mode replace whatever the caller put in the settings; the other settings
        // pass through.
        settings.transport = SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort("127.0.0.1", 9001),
                                                                  TLSSessionConfig{{}, "pinned-key", "device-1"}}};
        settings.mode = mode;
        pins["device-1"] = "pinned-key";
        control->presentedKey = "pinned-key";
        auto sender = makeSender(std::move(settings));
        // Installed before the connect step, so progress reported from then on is recorded.
        sender->statusSink().onInvitationProgress = [this](SessionInvitationProgress p) { progress.push_back(p); };
        onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
        return sender;
    }
    // A session whose device said hello and accepted the invitation: admitted on connection generation 1.
    std::shared_ptr<SenderSession> admittedSession(SenderSettings settings = {},
                                                   CaptureMode mode = CaptureMode::mirror) {
        auto sender = makeDeviceSession(std::move(settings), mode);
        hello(*sender);
        // Read only after the hello was handled, because the response has to quote this
        // invitation's id.
        const std::string id = sender->admission().invitation().id;
        onQueue(*sender, [&](SenderSession& s) {
            s.handleControlMessage(R"({"type":"sessionInviteResponse","id":")" + id + R"(","result":"accepted"})");
        });
        mainActor.drain();
        return sender;
    }
    // `extra` is spliced in as raw text before the closing brace, so it must be empty or begin
    // with a comma.
    void hello(SenderSession& sender, const std::string& extra = R"(,"id":"device-1","pv":23)") {
        onQueue(sender, [&](SenderSession& s) {
            s.handleControlMessage(R"({"type":"hello","pixelsWide":2048,"pixelsHigh":1536,"scale":2)" + extra + "}");
        });
        mainActor.drain();
    }
    std::vector<std::string> sentTypes() const {
        std::vector<std::string> out;
        // A payload without a type yields an empty string; one that is not JSON throws.
        for (const auto& payload : sentPayloads()) out.push_back(nlohmann::json::parse(payload).value("type", ""));
        return out;
    }
    // Returns the first message of that type, or a JSON null when there is none.
    nlohmann::json sent(const std::string& type) const {
        for (const auto& payload : sentPayloads()) {
            auto message = nlohmann::json::parse(payload);
            if (message.value("type", "") == type) return message;
        }
        return nullptr;
    }
    std::vector<SessionInvitationProgress> progress;
};

}  // namespace velkora::testing
