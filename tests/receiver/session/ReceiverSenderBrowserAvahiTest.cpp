// A sender published nearby through a private avahi-daemon reaches the receiver's list of senders; this
// computer's own sender does not; and the receiver says while the daemon is not running, and lists again
// once it is back. Its own binary: the D-Bus library keeps the first system bus a process
// used, so one private avahi-daemon per process.
#include <gtest/gtest.h>

#include "ReceiverHarness.h"
#include "platform/linux/avahi/AvahiBrowser.h"
#include "support/PrivateAvahi.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

TEST(ReceiverSenderBrowser, ASenderPublishedNearbyReachesTheReceiversList) {
    ReceiverHarness h;
    PrivateAvahi avahi(h.home / "mdns");
    ASSERT_TRUE(avahi.up()) << avahi.error();
    auto services = h.services();
    services.browser = std::make_shared<AvahiBrowser>();
    auto settings = h.settings();
    settings.ownSenderInstallIDs = {"own-sender"};
    auto receiver = StreamReceiver::make(settings, services);
    receiver->start();
    avahi.startChild({"avahi-publish", "-s", "Ada's laptop", "_ferrowinkle-mac-pair._tcp", "9002", "id=sender-A"}, "ada.log");
    avahi.startChild({"avahi-publish", "-s", "This computer", "_ferrowinkle-mac-pair._tcp", "9002", "id=own-sender"},
                     "own.log");
    const bool listed = h.runUntil([&] {
        const auto& found = receiver->published().discoveredSenders;
        return found.size() == 1 && found[0].txt && found[0].txt->count("id");
    });
    EXPECT_TRUE(listed) << PrivateAvahi::readFile(avahi.dir() / "ada.log");
    if (listed) EXPECT_EQ(receiver->published().discoveredSenders[0].instance.name, "Ada's laptop");

    bool stopped = false;
    receiver->stop([&] { stopped = true; });
    EXPECT_TRUE(h.runUntil([&] { return stopped; }));
    h.queue->advance(2s);
}

// The receiver starts before the daemon, which then stops and starts again on the same bus: each time
// the receiver's published state follows, and the sender published on the daemon comes back.
TEST(ReceiverSenderBrowser, TheReceiverSaysWhileAvahiIsNotRunningAndListsAgainOnceItIsBack) {
    ReceiverHarness h;
    PrivateAvahi avahi(h.home / "mdns", PrivateAvahi::Daemon::later);
    ASSERT_TRUE(avahi.up()) << avahi.error();
    auto services = h.services();
    services.browser = std::make_shared<AvahiBrowser>();
    auto receiver = StreamReceiver::make(h.settings(), services);
    receiver->start();
    const auto& published = receiver->published();
    EXPECT_TRUE(h.runUntil([&] { return !published.discoveryServiceRunning; })) << "no daemon on the bus";
    EXPECT_TRUE(published.discoveredSenders.empty());

    auto listsAda = [&] {
        return published.discoveryServiceRunning && published.discoveredSenders.size() == 1 &&
               published.discoveredSenders[0].instance.name == "Ada's laptop";
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the daemon starts" : "the daemon starts again");
        ASSERT_TRUE(avahi.startDaemon()) << avahi.error();
        avahi.startChild({"avahi-publish", "-s", "Ada's laptop", "_ferrowinkle-mac-pair._tcp", "9002", "id=sender-A"}, "ada.log");
        EXPECT_TRUE(h.runUntil(listsAda)) << PrivateAvahi::readFile(avahi.dir() / "ada.log");
        avahi.stopDaemon();
        EXPECT_TRUE(h.runUntil([&] { return !published.discoveryServiceRunning && published.discoveredSenders.empty(); }))
            << "the daemon stopped";
    }

    bool stopped = false;
    receiver->stop([&] { stopped = true; });
    EXPECT_TRUE(h.runUntil([&] { return stopped; }));
    h.queue->advance(2s);
}

}  // namespace
}  // namespace velkora::testing
