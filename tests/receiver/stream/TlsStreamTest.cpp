// A sender's pinned TLS connection on loopback read by the receiver's frame pipeline: control messages,
// real H.264 frames and audio frames come out in order, and the sender hanging up ends the connection
// with the generation it was read under; an oversized frame ends it the same way. A record damaged on
// the link fails the connection instead, with what TLS made of it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/Executor.h"
#include "receiver/media/EncodedStream.h"
#include "receiver/media/ReceiverFramePipeline.h"
#include "support/LoopbackTlsDial.h"
#include "support/LoopbackTlsListener.h"
#include "support/TlsRecordFlipProxy.h"
#include "support/TlsTestIdentities.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsListener.h"

namespace velkora {
namespace {

using testing::await;
using testing::keyOf;
using testing::newIdentity;

class TlsStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto sender = newIdentity(), receiver = newIdentity();
        // Kept by the accept handler: a failed set-up below leaves the listener running until TearDown.
        auto acceptedPromise = std::make_shared<std::promise<std::shared_ptr<TlsConnection>>>();
        listener = testing::listenPinnedOnLoopback(listenQueue, receiver, [sender] { return std::vector<std::string>{keyOf(sender)}; },
                                                   [acceptedPromise](std::shared_ptr<TlsConnection> c) { acceptedPromise->set_value(c); });
        ASSERT_TRUE(listener);
        auto dial = testing::dialPinned(dialQueue, sender, keyOf(receiver), dialPort(listener->port()));
        ASSERT_EQ(dial.state, TlsConnection::State::ready);
        dialed = dial.connection;
        accepted = await(acceptedPromise->get_future());

        ReceiverFramePipeline::OutputEffects effects;
        effects.controlMessage = [this](auto payload) { note("control " + std::string(payload.begin(), payload.end())); };
        effects.audioPayload = [this](auto payload) { note("audio " + std::to_string(payload.size())); };
        effects.codecConfigurationChanged = [this](auto, PictureSize size) {
            note("format " + std::to_string(size.width) + "x" + std::to_string(size.height));
        };
        effects.presentationFrame = [this](auto, std::optional<double> cap, auto) {
            note("frame " + std::to_string(int64_t(cap.value_or(-1))));
        };
        effects.connectionFailed = [this](Error error, int64_t g) { note("failed " + std::to_string(g) + ": " + error.message); };
        effects.connectionClosedByPeer = [this](int64_t g) { note("closed " + std::to_string(g)); };
        pipeline = ReceiverFramePipeline::create(videoQueue, effects, std::make_shared<FramePipelineSyncState>(videoQueue.now()));
        pipeline->reset(3);
        pipeline->start(MediaByteStream::overTls(accepted), 3, {}, nullptr);
    }
    void TearDown() override {
        if (listener) listener->stop();
    }
    // Where the sender dials: the listener itself unless a test puts a link between them.
    virtual uint16_t dialPort(uint16_t listenerPort) { return listenerPort; }

    void note(std::string event) {
        std::lock_guard guard(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }
    std::vector<std::string> waitForEvents(size_t count) {
        std::unique_lock guard(mutex);
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return events.size() >= count; });
        return events;
    }
    // Sends one frame and waits until its bytes have left.
    void send(const std::vector<uint8_t>& payload) {
        auto frame = makeLengthPrefixedFrame(payload);
        std::promise<std::optional<std::string>> sent;
        ASSERT_TRUE(dialed->send(std::string(frame->begin(), frame->end()), [&](auto error) { sent.set_value(error); }));
        EXPECT_EQ(await(sent.get_future()), std::nullopt);
    }
    void send(const std::string& payload) { send(std::vector<uint8_t>(payload.begin(), payload.end())); }

    SerialQueue listenQueue{"tls.listen"};
    SerialQueue dialQueue{"tls.dial"};
    SerialQueue videoQueue{"receiver.video"};
    std::shared_ptr<TlsListener> listener;
    std::shared_ptr<TlsConnection> dialed;
    std::shared_ptr<TlsConnection> accepted;
    std::shared_ptr<ReceiverFramePipeline> pipeline;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
};

TEST_F(TlsStreamTest, ControlVideoAndAudioArriveInOrderAndTheHangUpEndsTheConnection) {
    auto stream = testing::encodeStream(StreamCodec::h264, 1280, 720, 2);
    ASSERT_EQ(stream.size(), 2u);
    send(R"({"type":"welcome"})");
    send(testing::videoPayload(stream[0].annexB, 1000, 1005));
    send(std::string("\x01\x02packet", 8));
    send(testing::videoPayload(stream[1].annexB, 1016, 1020));
    dialed->cancel();
    auto seen = waitForEvents(6);
    EXPECT_EQ(seen, (std::vector<std::string>{"control {\"type\":\"welcome\"}", "format 1280x720", "frame 1000",
                                              "audio 8", "frame 1016", "closed 3"}));
}

TEST_F(TlsStreamTest, AnOversizedFrameEndsTheConnection) {
    ASSERT_TRUE(dialed->send(std::string{0x02, 0x00, 0x00, 0x01} + "tail", {}));
    EXPECT_EQ(waitForEvents(1), (std::vector<std::string>{"closed 3"}));
    std::promise<bool> ended;
    dialed->receive(1, [&](Result<std::string> bytes) { ended.set_value(!bytes.ok()); });
    EXPECT_TRUE(await(ended.get_future()));  // the receiver cancelled its side
}

// The sender's connection through a link that can damage one byte of a record.
class DamagedLinkTest : public TlsStreamTest {
protected:
    uint16_t dialPort(uint16_t listenerPort) override {
        link = std::make_unique<testing::TlsRecordFlipProxy>(INADDR_LOOPBACK, 0, INADDR_LOOPBACK, listenerPort);
        EXPECT_TRUE(link->ok()) << link->error();
        return link->port();
    }
    std::unique_ptr<testing::TlsRecordFlipProxy> link;
};

TEST_F(DamagedLinkTest, ARecordThatFailsItsAuthenticationFailsTheConnectionAndIsNoClose) {
    send(R"({"type":"welcome"})");
    ASSERT_EQ(waitForEvents(1).size(), 1u);
    link->flipNextRecordByte();
    send(R"({"type":"ping"})");
    const auto seen = waitForEvents(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(link->flipped(), 1);
    EXPECT_EQ(seen[1].rfind("failed 3: ", 0), 0u) << seen[1];
    EXPECT_GT(seen[1].size(), std::string("failed 3: ").size()) << "the failure says what went wrong";
    // Nothing after the failure: the connection is not also reported as closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(waitForEvents(2).size(), 2u);
}

}  // namespace
}  // namespace velkora
