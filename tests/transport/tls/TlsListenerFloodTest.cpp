// A flood of garbage and silent TCP connections against our TLS listener: each ends only its own
// connection, silent ones make room for a pinned peer and go after 2 s, a stalled handshake after 10 s,
// and the refusal lines stay few.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "foundation/Executor.h"
#include "transport/quicreceiver/LogCapture.h"
#include "support/LogWatch.h"
#include "support/LoopbackTcp.h"
#include "support/LoopbackTlsDial.h"
#include "support/LoopbackTlsListener.h"
#include "support/TlsTestIdentities.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsListener.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// True when the listener closed `fd` (end of stream or a reset) within `limit`; what it sent is skipped.
bool closedWithin(int fd, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // Looks at least once, however short the limit.
        if (::poll(&p, 1, int(std::max<int64_t>(left.count(), 0))) <= 0) {
            if (left.count() <= 0) return false;
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
    }
}

struct Listening {
    SerialQueue queue{"tls.flood.listen"};
    SerialQueue dialQueue{"tls.flood.dial"};
    std::shared_ptr<const TlsIdentity> sender = newIdentity(), receiver = newIdentity();
    std::atomic<int> ready{0};
    std::shared_ptr<TlsListener> listener;

    Listening() {
        listener = listenPinnedOnLoopback(queue, receiver, [this] { return std::vector<std::string>{keyOf(sender)}; },
                                          [this](std::shared_ptr<TlsConnection> c) {
                                              ++ready;
                                              c->cancel();
                                          });
    }
    ~Listening() {
        if (listener) listener->stop();
        queue.sync([] {});
    }
    // A pinned dial: its final state.
    TlsConnection::State dial() {
        auto dialled = dialPinned(dialQueue, sender, keyOf(receiver), listener->port(), {.limit = 20s});
        if (dialled.connection) dialled.connection->cancel();
        return dialled.state;
    }
};

TEST(TlsListenerFlood, GarbageAndSilentConnectionsEndAloneAndAPinnedPeerIsServedAfterwards) {
    Listening l;
    LogWatch log;
    // Garbage: each is refused and closed; of 300 refusals only a few lines are written.
    std::vector<int> garbage;
    for (int i = 0; i < 300; ++i) {
        int fd = tcpToLoopback(l.listener->port());
        ASSERT_GE(fd, 0);
        const char junk[] = "GET / HTTP/1.0\r\n\r\n";
        ASSERT_GT(::send(fd, junk, sizeof junk - 1, MSG_NOSIGNAL), 0);
        garbage.push_back(fd);
    }
    int garbageClosed = 0;
    for (int fd : garbage) {
        garbageClosed += closedWithin(fd, 15s) ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(garbageClosed, 300);
    EXPECT_EQ(l.dial(), TlsConnection::State::ready) << "garbage holds no slot";
    for (auto until = std::chrono::steady_clock::now() + 10s; l.ready.load() < 1 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);

    // Silent: one source holds at most 8 slots, each newcomer closing that source's oldest silent one; a
    // pinned dial from the same source gets in meanwhile; the silent ones left are closed after 2 s, while
    // a stalled handshake (one byte sent) keeps its slot until 10 s.
    const auto start = std::chrono::steady_clock::now();
    std::vector<int> stalled;
    for (int i = 0; i < 2; ++i) {
        // From an address of their own: a byte sent but not yet seen by the listener could otherwise make
        // a stalled handshake look idle to the silent flood's share.
        int fd = tcpToLoopback(l.listener->port(), INADDR_LOOPBACK + 2);
        ASSERT_GE(fd, 0);
        const char recordStart = 0x16;
        ASSERT_EQ(::send(fd, &recordStart, 1, MSG_NOSIGNAL), 1);
        stalled.push_back(fd);
    }
    std::vector<int> silent;
    for (int i = 0; i < 40; ++i) {
        int fd = tcpToLoopback(l.listener->port());
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    EXPECT_EQ(l.dial(), TlsConnection::State::ready) << "silent connections make room for a talking one";
    int closedSilent = 0;
    for (int fd : silent) {
        closedSilent += closedWithin(fd, 8s) ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(closedSilent, 40);
    for (int fd : stalled) EXPECT_FALSE(closedWithin(fd, 1ms)) << "a handshake under way keeps its slot";
    int closedLate = 0;
    for (int fd : stalled) {
        closedLate += closedWithin(fd, 20s) ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(closedLate, 2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, TlsListener::kHandshakeDeadline);
    EXPECT_EQ(l.dial(), TlsConnection::State::ready) << "the slots are free again";

    const std::string lines = log.since();
    EXPECT_NE(lines.find("SECURITY: TLS handshake refused (not done in time)"), std::string::npos) << lines;
    EXPECT_LT(occurrences(lines, "SECURITY:"), 40u) << lines;
    // Our side hands a connection over once its own handshake ends, which may be after the client's.
    for (auto until = std::chrono::steady_clock::now() + 10s; l.ready.load() < 3 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(l.ready.load(), 3);
}

}  // namespace
}  // namespace velkora::testing
