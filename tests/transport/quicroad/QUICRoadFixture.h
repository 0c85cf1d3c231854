#pragma once
// The program's sender road capturing a private X server and the receiver role as the program builds
// it, both on loopback; the receiver trusts the sender and listens for TLS and QUIC.
#include <gtest/gtest.h>

#include <chrono>

#include "receiver/admission/ReceiverRoleOnLoopback.h"
#include "support/LogWatch.h"
#include "support/ProgramSender.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"
#include "transport/policy/TransportProtocolSelector.h"

namespace velkora::testing {

inline constexpr uint32_t kRed = 0xff0000;
inline constexpr const char* kPeer = ReceiverRoleOnLoopback::kReceiverID;
inline constexpr char kSenderPeer[] = "sender-1";

class QUICRoad : public ::testing::Test {
protected:
    QUICRoad()
        : server(TestXServer::xvfb(640, 480)), painter(server.display(), 640, 480),
          sender(server.display(), kPeer, [this] { return receiver.key(); }), receiver(sender.main) {}

    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        ASSERT_TRUE(painter.ok());
        ASSERT_TRUE(receiver.trust.setPin(kSenderPeer, keyOf(sender.identity), "Sender", false));
        receiver.start();
    }

    template <class Read>
    auto onReceiverQueue(Read read) {
        decltype(read()) value{};
        receiver.queue->sync([&] { value = read(); });
        return value;
    }
    // The port the receiver listens on for QUIC, once it does.
    uint16_t quicPort() {
        uint16_t port = 0;
        sender.pump([&] {
            port = onReceiverQueue([&] { return receiver.receiver().mediaListeners().quicPort(); });
            return port != 0;
        });
        return port;
    }
    bool receiverHasSession() {
        return onReceiverQueue([&] { return receiver.receiver().pipeline().connection() != nullptr; });
    }
    bool receiverShowsRedAt(int x, int y) const { return anyRedAt(receiver.video.pictures->pictures(), x, y); }

    TestXServer server;
    XPainter painter;
    ProgramSender sender;
    ReceiverRoleOnLoopback receiver;  // after the sender: it stops while the main actor it runs on is there
};

}  // namespace velkora::testing
