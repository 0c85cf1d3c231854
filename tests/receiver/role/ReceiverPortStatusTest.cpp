// The receiver role's status line while another program holds the media port 9001, and once a sender
// connects after it is free. The receiver listens on a loopback address of its own (127.0.0.x), so
// the port it needs is 9001 itself without touching anyone's 127.0.0.1:9001.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "receiver/role/ReceiverRoleSession.h"
#include "receiver/session/ReceiverHarness.h"
#include "receiver/session/SenderSide.h"
#include "support/FakeReceiverVideoOutput.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// A listening TCP socket on port 9001 of some 127.0.0.x; the address it holds.
struct PortBlocker {
    // -1 means that no socket is held; the search loop and release() both rely on it.
    int fd = -1;
    std::string address;
    PortBlocker() {
        for (int attempt = 0; attempt < 40 && fd < 0; ++attempt) {
            const std::string candidate = "127.0.0." + std::to_string(2 + (getpid() + attempt * 7) % 250);
            int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(9001);
            inet_pton(AF_INET, candidate.c_str(), &where.sin_addr);
            // The address counts as held only when both calls succeed; otherwise the socket is
            // closed and the next candidate is tried.
            if (bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && listen(s, 1) == 0) {
                fd = s;
                address = candidate;
            } else {
                close(s);
            }
        }
    }
    // Can be called twice: the test releases early and the destructor calls it again. Resetting
    // `fd` keeps the second call from closing a descriptor number that may since have been reused.
    void release() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    ~PortBlocker() { release(); }
};

TEST(ReceiverPortStatus, AHeldMediaPortShowsInOrangeUntilASenderConnectsThenTheSessionShowsInGreen) {
    PortBlocker blocker;
    ASSERT_GE(blocker.fd, 0) << "no 127.0.0.x had port 9001 free";
    ReceiverHarness h;
    SenderSide sender;
    FakeReceiverVideoOutput video;
    ASSERT_TRUE(h.trust.setPin("sender-1", keyOf(sender.identity), "Sender", false));
    auto services = h.services();
    // The same address and port that the blocker holds, so the receiver's own attempt to listen
    // must fail at first.
    services.mediaListenAt = {blocker.address, 9001};
    ReceiverRoleSession::Media media;
    media.video = &video;
    media.frameQueue = h.queue;
    media.decodeQueue = std::make_shared<SerialQueue>("test.receiver.decode");
    auto session = ReceiverRoleSession::start(h.settings(), services, media);
    std::vector<ReceiverStatusLine> lines;
    session->onStatusLine = [&](const ReceiverStatusLine& line) { lines.push_back(line); };

    ASSERT_TRUE(h.runUntil([&] { return !lines.empty() && lines.back().portsUnavailable; }));
    EXPECT_EQ(lines.back().title.tint, ReceiverStatusTitle::Tint::orange);
    EXPECT_NE(lines.back().title.text.find("Port 9001 is in use"), std::string::npos) << lines.back().title.text;

    blocker.release();
    // The receiver's queue runs on virtual time, which the test has to move on itself. One second
    // after the port is freed, the receiver is expected to be listening there.
    h.queue->advance(1s);
    ASSERT_TRUE(h.runUntil([&] { return session->receiver()->mediaListeners().tlsListening(); }));
    // The address is passed because this receiver listens on the blocker's address.
    ASSERT_EQ(sender.dial(9001, keyOf(h.trust.identity()), blocker.address), TlsConnection::State::ready);
    ASSERT_TRUE(h.runUntil([&] { return lines.back().title.tint == ReceiverStatusTitle::Tint::green; }));
    EXPECT_FALSE(lines.back().portsUnavailable);
    // rfind with position 0 matches at the start alone, so this checks a prefix and leaves the
    // rest of the title open.
    EXPECT_EQ(lines.back().title.text.rfind("Connected", 0), 0u) << lines.back().title.text;

    sender.connection->cancel();
    bool stopped = false;
    // The stop reports its end through a callback that writes to a local variable, so the queue is
    // run until it has come.
    session->stop([&] { stopped = true; });
    h.runUntil([&] { return stopped; });
    h.queue->advance(2s);
}

}  // namespace
}  // namespace velkora::testing
