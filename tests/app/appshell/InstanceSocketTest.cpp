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
#include <string>
#include <vector>

#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using platform::InstanceSocket;

// Answers requests on `running` until `claim` finishes; the activation tokens heard meanwhile, one a request.
std::vector<std::string> serveWhile(InstanceSocket& running, std::future<Result<InstanceSocket::Claim>>& claim) {
    std::vector<std::string> heard;
    while (claim.wait_for(0ms) != std::future_status::ready) {
        pollfd waiting{running.fd(), POLLIN, 0};
        if (::poll(&waiting, 1, 20) > 0) running.process([&](const std::string& token) { heard.push_back(token); });
    }
    return heard;
}
const std::vector<std::string> kOneWithoutToken{""};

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
    EXPECT_EQ(serveWhile(*first->running, second), kOneWithoutToken);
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
    first->running->process([&](const std::string&) { ++activations; });
    EXPECT_EQ(activations, 0);
    char answer[8] = {};
    EXPECT_EQ(::recv(stranger, answer, sizeof(answer), 0), 0) << "the connection is closed without an answer";
    ::close(stranger);

    auto second = std::async(std::launch::async, [&] { return InstanceSocket::claim(folder); });
    EXPECT_EQ(serveWhile(*first->running, second), kOneWithoutToken);
    EXPECT_TRUE(second.get()->handedOver);
}

// The desktop's activation token goes with the request, so the running program can be raised with it; one
// that could not be a token is left out and the request still goes.
TEST(InstanceSocket, TheActivationTokenIsHandedOver) {
    struct Case {
        const char* name;
        std::string given, heard;
    };
    const std::vector<Case> cases = {
        {"none", "", ""},
        {"a startup notification identifier", "velkora-1234-host-velkora-0_TIME5678", "velkora-1234-host-velkora-0_TIME5678"},
        {"an activation token", "8f3a1c0e-2b7d-4f3e-9a61-0c5d2e7b9f10", "8f3a1c0e-2b7d-4f3e-9a61-0c5d2e7b9f10"},
        {"with a space", "two words", ""},
        {"with a line feed", "one\nactivate", ""},
        {"longer than a token", std::string(257, 't'), ""},
    };
    for (const auto& c : cases) {
        TempHome home;
        const auto folder = home / "runtime/velkora";
        auto first = InstanceSocket::claim(folder);
        ASSERT_TRUE(first && first->running);
        auto second = std::async(std::launch::async, [&] { return InstanceSocket::claim(folder, 5s, c.given); });
        EXPECT_EQ(serveWhile(*first->running, second), std::vector<std::string>{c.heard}) << c.name;
        EXPECT_TRUE(second.get()->handedOver) << c.name;
    }
}

TEST(InstanceSocket, ARequestWithABrokenTokenIsDropped) {
    TempHome home;
    const auto folder = home / "runtime/velkora";
    auto first = InstanceSocket::claim(folder);
    ASSERT_TRUE(first && first->running);
    for (const std::string bytes : {"activate \n", "activate a b\n", "activate token"}) {
        const int stranger = connectTo(folder / "instance.sock");
        ASSERT_GE(stranger, 0);
        ASSERT_EQ(::send(stranger, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        int activations = 0;
        first->running->process([&](const std::string&) { ++activations; });
        EXPECT_EQ(activations, 0) << bytes;
        ::close(stranger);
    }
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
