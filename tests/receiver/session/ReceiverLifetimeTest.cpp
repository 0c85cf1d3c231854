// What the receiver leaves behind when it stops and goes: a sender connection that ends afterwards finds
// nothing to report to.
#include <gtest/gtest.h>

#include "ReceiverHarness.h"
#include "SenderSide.h"
#include "receiver/role/ReceiverRoleSession.h"
#include "support/FakeReceiverVideoOutput.h"

namespace velkora::testing {
namespace {

TEST(ReceiverLifetime, ASessionConnectionThatEndsAfterTheReceiverIsGoneTouchesNothing) {
    SenderSide sender;
    ReceiverHarness h;
    ASSERT_TRUE(h.trust.setPin("sender-1", keyOf(sender.identity), "Sender", false));
    FakeReceiverVideoOutput video;
    {
        // The receiver's queue lives only as long as the receiver, as in the program.
        auto services = h.services();
        auto queue = std::make_shared<ManualScheduler>();
        services.queue = queue;
        ReceiverRoleSession::Media media;
        media.video = &video;
        auto frames = std::make_shared<SerialQueue>("test.receiver.frames");
        media.frameQueue = frames;
        media.decodeQueue = std::make_shared<SerialQueue>("test.receiver.decode");
        auto session = ReceiverRoleSession::start(h.settings(), services, media);
        auto run = [&](auto done) {
            for (int i = 0; i < 2000 && !done(); ++i) {
                queue->drain();
                h.main.drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return done();
        };
        ASSERT_TRUE(run([&] { return session->receiver()->mediaListeners().tlsListening(); }));
        ASSERT_EQ(sender.dial(session->receiver()->mediaListeners().tlsPort(), keyOf(h.trust.identity())),
                  TlsConnection::State::ready);
        // Adopted, and read by the media pipeline: the read waits on the network queue.
        ASSERT_TRUE(run([&] { return session->receiver()->published().connected; }));
        frames->sync([] {});
        bool stopped = false;
        session->stop([&] { stopped = true; });
        ASSERT_TRUE(run([&] { return stopped; }));
    }
    // The sender hangs up after the receiver and its queue are gone.
    sender.connection->cancel();
    h.network.sync([] {});
    sender.queue.sync([] {});
    h.network.sync([] {});
}

}  // namespace
}  // namespace velkora::testing
