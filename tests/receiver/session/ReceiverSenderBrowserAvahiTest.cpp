// A sender published nearby through a private avahi-daemon reaches the receiver's list of senders; this
// computer's own sender does not; and the receiver says while the daemon is not running, and lists again
// once it is back. Avahi's client library finds the system bus through libdbus, which keeps the first
// system bus address the process used: every test here runs on one private bus, made once for the suite,
// and starts and stops an avahi-daemon of its own on it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "ReceiverHarness.h"
#include "platform/linux/avahi/AvahiBrowser.h"
#include "support/PrivateAvahi.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

class ReceiverSenderBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string folder = (std::filesystem::temp_directory_path() / "velkora-avahi-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(folder.data())) << "no folder for the private bus";
        folder_ = new std::filesystem::path(folder);
        avahi_ = new PrivateAvahi(*folder_ / "mdns", PrivateAvahi::Daemon::later);
    }
    static void TearDownTestSuite() {
        delete avahi_;
        avahi_ = nullptr;
        if (folder_) {
            std::error_code ec;
            std::filesystem::remove_all(*folder_, ec);
        }
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(avahi_ && avahi_->up()) << (avahi_ ? avahi_->error() : "no private bus"); }
    // The next test starts with no daemon on the bus.
    void TearDown() override {
        if (avahi_) avahi_->stopDaemon();
    }

    static std::filesystem::path* folder_;
    static PrivateAvahi* avahi_;
};
std::filesystem::path* ReceiverSenderBrowser::folder_ = nullptr;
PrivateAvahi* ReceiverSenderBrowser::avahi_ = nullptr;

TEST_F(ReceiverSenderBrowser, ASenderPublishedNearbyReachesTheReceiversList) {
    ReceiverHarness h;
    PrivateAvahi& avahi = *avahi_;
    ASSERT_TRUE(avahi.startDaemon()) << avahi.error();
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
TEST_F(ReceiverSenderBrowser, TheReceiverSaysWhileAvahiIsNotRunningAndListsAgainOnceItIsBack) {
    ReceiverHarness h;
    PrivateAvahi& avahi = *avahi_;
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
