// A sender published nearby through a private avahi-daemon reaches the receiver's list of senders; this
// computer's own sender does not. Its own binary: the D-Bus library keeps the first system bus a process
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

}  // namespace
}  // namespace velkora::testing
