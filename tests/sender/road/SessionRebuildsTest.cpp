// A hundred rebuilds of one admitted Mirror session, made the way the program makes it (the sender
// controller and the program's session factory, a receiver on loopback over pinned TLS, a private X
// server captured): each streaming-quality change restarts the session with a sender session, connection,
// capture and encoder of its own. A rebuilt session leaves nothing behind: every replaced sender session
// is freed, and the process holds no more threads and descriptors after the hundredth rebuild than after
// the tenth. What is left unreachable is the sanitizer build's leak report at the end of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <vector>

#include "LoopbackReceiverPeer.h"
#include "app/DeviceSessionSender.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kRebuiltPeer[] = "receiver-rebuilds";

size_t entriesIn(const char* folder) {
    return size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}
size_t liveThreads() { return entriesIn("/proc/self/task"); }
size_t openDescriptors() { return entriesIn("/proc/self/fd"); }

std::weak_ptr<SenderSession> senderSessionOf(const DeviceSession& session) {
    auto* device = dynamic_cast<DeviceSessionSender*>(session.sender.get());
    return device ? std::weak_ptr<SenderSession>(device->session()) : std::weak_ptr<SenderSession>();
}

TEST(SessionRebuilds, AHundredRebuildsLeaveNoSenderSessionThreadOrDescriptorBehind) {
    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    ASSERT_FALSE(server.display().empty());
    auto receiverIdentity = newIdentity();
    ProgramSender road(server.display(), kRebuiltPeer, [&] { return keyOf(receiverIdentity); });
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity),
                              {{"type", "hello"}, {"pixelsWide", 1280}, {"pixelsHigh", 960}, {"scale", 2},
                               {"id", kRebuiltPeer}, {"pv", 23}, {"device", "Test tablet"}});
    auto first = road.connect(peer.port());
    ASSERT_TRUE(first);
    ASSERT_TRUE(road.pump([&] { return first->invitationAdmitted && peer.samples() > 0; }, 20s)) << first->status;

    SenderController& controller = *road.controller;
    const std::string id = first->id;
    first.reset();
    std::vector<std::weak_ptr<SenderSession>> replaced;
    size_t threadsAtTen = 0, descriptorsAtTen = 0;
    auto allFreed = [&] {
        return std::all_of(replaced.begin(), replaced.end(), [](const auto& s) { return s.expired(); });
    };
    // The replaced sessions still live, by rebuild, with their owners.
    auto stillLive = [&] {
        std::string text;
        for (size_t i = 0; i < replaced.size(); ++i)
            if (!replaced[i].expired()) text += " " + std::to_string(i) + "(" + std::to_string(replaced[i].use_count()) + ")";
        return "replaced sender sessions still live:" + text;
    };
    for (int rebuild = 1; rebuild <= 100; ++rebuild) {
        SCOPED_TRACE(rebuild);
        auto previous = controller.session(id);
        ASSERT_TRUE(previous);
        replaced.push_back(senderSessionOf(*previous));
        ASSERT_FALSE(replaced.back().expired());
        const int connections = peer.connections();
        const int samples = peer.samples();
        controller.setQuality(rebuild % 2 ? StreamQuality::fast : StreamQuality::best);
        controller.restartIfStreamingSettingsChanged();
        auto next = controller.session(id);
        ASSERT_TRUE(next);
        ASSERT_NE(next, previous) << "the session was rebuilt";
        // Streaming again: admitted on a connection of its own, with frames arriving.
        ASSERT_TRUE(road.pump([&] { return peer.connections() > connections && next->invitationAdmitted && peer.samples() > samples; },
                              20s))
            << next->status;
        previous.reset();
        if (rebuild == 10) {
            // Replaced sessions finish their tear-down on their own queues.
            ASSERT_TRUE(road.pump(allFreed, 10s)) << stillLive();
            threadsAtTen = liveThreads();
            descriptorsAtTen = openDescriptors();
        }
    }
    EXPECT_TRUE(road.pump(allFreed, 10s)) << stillLive();
    // Threads and descriptors of a session that ended may take a moment to go.
    road.pump([&] { return liveThreads() <= threadsAtTen && openDescriptors() <= descriptorsAtTen; }, 5s);
    EXPECT_LE(liveThreads(), threadsAtTen);
    EXPECT_LE(openDescriptors(), descriptorsAtTen);
}

}  // namespace
}  // namespace velkora::testing
