// A session that loses its receiver over real loopback TLS: it redials within its grace keeping its
// capture, and ends once the receiver stays away for more than a minute.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "DialHarness.h"
#include "support/FakeCaptureStream.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// Takes over a port: connections complete in the kernel, and no TLS answer ever comes.
class SilentPort {
public:
    explicit SilentPort(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
    }
    ~SilentPort() { ::close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

struct Reconnect : DialHarness {
    int count(std::string_view line) {
        return int(std::count(logs.begin(), logs.end(), std::string(line)));
    }
    std::shared_ptr<TlsConnection> acceptedAt(size_t index) {
        std::lock_guard lock(acceptedLock);
        return accepted.size() > index ? accepted[index] : nullptr;
    }
};

TEST_F(Reconnect, ALostConnectionRedialsKeepingTheCaptureAndEndsAfterTheGrace) {
    listen();
    ownRecovery = true;
    const uint16_t port = listener->port();
    SenderSettings settings;
    settings.transport = SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort("127.0.0.1", port),
                                                              tlsPinning(receiverIdentity)}};
    makeSender(settings);
    int disconnects = 0;
    sender->statusSink().onDisconnected = [&] { ++disconnects; };
    onQueue([&](SenderSession& s) { s.dialTCP(ConnectionEndpoint::hostPort("127.0.0.1", port), tlsPinning(receiverIdentity)); });
    ASSERT_TRUE(pumpUntil([&] { return count("connectDebug: connected peer=Tablet") == 1 && acceptedAt(0); }));
    auto stream = std::make_shared<FakeCaptureStream>();
    onQueue([&](SenderSession& s) {
        s.installCaptureStream(stream, DisplayCaptureSettings{30, false}, 64, 64);
        s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
    });

    // The receiver resets its connection and keeps listening.
    acceptedAt(0)->cancel();
    ASSERT_TRUE(pumpUntil([&] { return count("connectDebug: lost peer=Tablet reason=transportDropped") == 1; }));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Connection lost — retrying for 60s…"), statuses.end());
    queue->advance(1s);
    ASSERT_TRUE(pumpUntil([&] { return count("connectDebug: connected peer=Tablet") == 2 && acceptedAt(1); }));
    EXPECT_EQ(sender->captureStream(), stream) << "the capture stays";
    EXPECT_EQ(stream->stops, 0);
    EXPECT_EQ(sender->readCaptureLifecycle().phase, CaptureLifecyclePhase::running);
    EXPECT_EQ(disconnects, 0);

    // Now the receiver goes away for good: its port answers no more TLS.
    listener->stop();
    listenQueue.sync([] {});
    SilentPort silent(port);
    ASSERT_TRUE(silent.bound());
    acceptedAt(1)->cancel();
    ASSERT_TRUE(pumpUntil([&] { return count("connectDebug: lost peer=Tablet reason=transportDropped") == 2; }));
    for (int second = 0; second < 75 && disconnects == 0; ++second) {
        queue->advance(1s);
        settle();
    }
    EXPECT_EQ(count("device gone for >60s — ending session"), 1);
    EXPECT_EQ(disconnects, 1);
    queue->advance(15s);
    settle();
    EXPECT_EQ(disconnects, 1) << "the end is reported once";
}

}  // namespace
}  // namespace velkora::testing
