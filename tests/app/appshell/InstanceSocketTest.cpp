// One program per session: the first claim runs, a later one hands over and leaves, a stale socket of an
// ended program is taken over, and a stranger's bytes on the socket change nothing.
#include "platform/linux/process/InstanceSocket.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <future>

#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using platform::InstanceSocket;

// Answers requests on `running` until `claim` finishes; the activations heard meanwhile.
int serveWhile(InstanceSocket& running, std::future<Result<InstanceSocket::Claim>>& claim) {
    int activations = 0;
    while (claim.wait_for(0ms) != std::future_status::ready) {
        pollfd waiting{running.fd(), POLLIN, 0};
        if (::poll(&waiting, 1, 20) > 0) running.process([&] { ++activations; });
    }
    return activations;
}

int connectTo(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(InstanceSocket, ALaterStartHandsItsRequestToTheRunningOne) {
    TempHome home;
    const auto folder = home / "runtime/velkora";
    auto first = InstanceSocket::claim(folder);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first->running);
    EXPECT_FALSE(first->handedOver);

    auto second = std::async(std::launch::async, [&] { return InstanceSocket::claim(folder); });
    EXPECT_EQ(serveWhile(*first->running, second), 1);
    auto claimed = second.get();
    ASSERT_TRUE(claimed) << claimed.error().message;
    EXPECT_TRUE(claimed->handedOver);
    EXPECT_FALSE(claimed->running);

    // Once the running one has ended, the next start runs, over the socket file it left behind.
    first->running.reset();
    ASSERT_TRUE(std::filesystem::exists(folder / "instance.sock"));
    auto third = InstanceSocket::claim(folder);
    ASSERT_TRUE(third) << third.error().message;
    EXPECT_TRUE(third->running);
}

TEST(InstanceSocket, AStrangersBytesAreDroppedAndTheNextRequestIsServed) {
    TempHome home;
    const auto folder = home / "runtime/velkora";
    auto first = InstanceSocket::claim(folder);
    ASSERT_TRUE(first && first->running);

    const int stranger = connectTo(folder / "instance.sock");
    ASSERT_GE(stranger, 0);
    ASSERT_EQ(::send(stranger, "quit\n", 5, MSG_NOSIGNAL), 5);
    int activations = 0;
    first->running->process([&] { ++activations; });
    EXPECT_EQ(activations, 0);
    char answer[8] = {};
    EXPECT_EQ(::recv(stranger, answer, sizeof(answer), 0), 0) << "the connection is closed without an answer";
    ::close(stranger);

    auto second = std::async(std::launch::async, [&] { return InstanceSocket::claim(folder); });
    EXPECT_EQ(serveWhile(*first->running, second), 1);
    EXPECT_TRUE(second.get()->handedOver);
}

TEST(InstanceSocket, AHolderThatNeverAnswersEndsTheClaimWithAnError) {
    TempHome home;
    const auto folder = home / "runtime/velkora";
    std::filesystem::create_directories(folder);
    // Holds the lock as a hung program would, with nobody listening.
    const int held = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    auto claimed = InstanceSocket::claim(folder, 300ms);
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error().message, "another Velkora runs in this session but does not answer");
    ::close(held);
}

}  // namespace
}  // namespace velkora::testing
