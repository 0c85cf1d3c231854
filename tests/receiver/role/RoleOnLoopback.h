#pragma once
// The receiver role's session as the program builds it (listeners, session, media pipeline, display and
// audio paths) with a pinned test sender on loopback TLS. The receiver's queue also reads the
// connection's frames and runs the PCM engine: everything but the network and the decoder runs when
// the test drains it, on the test's virtual clock, and the fake outputs are touched by one thread.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "receiver/role/ReceiverRoleSession.h"
#include "receiver/media/EncodedStream.h"
#include "receiver/session/ReceiverHarness.h"
#include "receiver/session/SenderSide.h"
#include "support/FakeAudioOutput.h"
#include "support/FakeReceiverVideoOutput.h"
#include "support/FakeStreamPower.h"

namespace velkora::testing {

struct RoleOnLoopback {
    ReceiverHarness h;
    SenderSide sender;
    FakeReceiverVideoOutput video;
    FakeAudioOutput audio;
    CountingDisplayPower power;
    CountingSleepInhibitors inhibitors;
    // The receiver controller's side: its workspace model (timers on the receiver's queue, which the test
    // drains on its own thread as well) and what the session tells it.
    std::shared_ptr<WorkspaceModel> workspace = std::make_shared<WorkspaceModel>(*h.queue);
    SessionInputWireState inputState = SessionInputWireState::requesting;
    std::vector<bool> connectedSeen;
    std::vector<bool> streamingSeen;
    std::shared_ptr<ReceiverRoleSession> session;

    // `adjust`: changes to the services the receiver is built with.
    explicit RoleOnLoopback(const std::function<void(StreamReceiverServices&)>& adjust = {}) {
        EXPECT_TRUE(h.trust.setPin("sender-1", keyOf(sender.identity), "Sender", false));
        ReceiverRoleSession::Media media;
        media.video = &video;
        media.audio = &audio;
        media.frameQueue = h.queue;
        media.audioQueue = h.queue;
        media.decodeQueue = std::make_shared<SerialQueue>("test.receiver.decode");
        media.displayPower = &power;
        media.sleepInhibitors = &inhibitors;
        ReceiverControllerLink controller;
        controller.workspace = workspace;
        controller.sessionInputState = [this] { return inputState; };
        controller.setSessionInputState = [this](SessionInputWireState state) { inputState = state; };
        controller.connectedChanged = [this](bool connected) { connectedSeen.push_back(connected); };
        controller.streamingChanged = [this](bool streaming) { streamingSeen.push_back(streaming); };
        StreamReceiverServices services = h.services();
        if (adjust) adjust(services);
        session = ReceiverRoleSession::start(h.settings(), std::move(services), media, controller);
    }
    ~RoleOnLoopback() {
        if (sender.connection) sender.connection->cancel();
        bool stopped = false;
        session->stop([&] { stopped = true; });
        h.runUntil([&] { return stopped; });
        h.queue->advance(std::chrono::seconds(2));
    }
    StreamReceiver& receiver() { return *session->receiver(); }

    // The sender dials, reads its hello (kept in `hello` when given) and becomes the session connection.
    void connect(nlohmann::json* hello = nullptr) {
        ASSERT_TRUE(h.runUntil([&] { return receiver().mediaListeners().tlsListening(); }));
        ASSERT_EQ(sender.dial(receiver().mediaListeners().tlsPort(), keyOf(h.trust.identity())),
                  TlsConnection::State::ready);
        auto first = readUntil("hello");
        ASSERT_EQ(first.value_or(nlohmann::json())["type"], "hello");
        if (hello) *hello = *first;
        ASSERT_TRUE(h.runUntil([&] { return receiver().published().connected; }));
    }
    // Admits the session as the owner's Allow does.
    void admit() {
        ASSERT_TRUE(admitAsTheOwnerAllows(
            receiver(), [this](const nlohmann::json& message) { send(message); },
            [this](const std::function<bool()>& done) { return h.runUntil(done); }));
    }
    void send(const std::vector<uint8_t>& payload) { ASSERT_TRUE(sender.sendFrame(payload)); }
    void send(const nlohmann::json& message) {
        const std::string text = message.dump();
        send(std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Sends a "ping" carrying `marker` as its capture rate and runs the receiver until it was read: every
    // frame sent before it has then been handled.
    void sendAndSettle(int64_t marker) {
        send(nlohmann::json{{"type", "ping"}, {"capFps", marker}});
        ASSERT_TRUE(h.runUntil([&] { return receiver().dispatcher().senderStatistics().captureFps == marker; }));
    }
    // Runs the receiver's queue and the main actor for `duration` of real time.
    void runFor(std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        h.runUntil([end] { return std::chrono::steady_clock::now() >= end; });
    }
    // The first frame of type `type` the sender reads; frames of other types are skipped.
    std::optional<nlohmann::json> readUntil(const std::string& type) {
        for (int i = 0; i < 200; ++i) {
            auto next = sender.nextFrame();
            if (!h.runUntil([&] { return next.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
                return std::nullopt;
            auto frame = next.get();
            if (!frame) return std::nullopt;
            if ((*frame)["type"] == type) return frame;
        }
        return std::nullopt;
    }
    static double wallMs() {
        return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
};

}  // namespace velkora::testing
