// Senders nearby: which identifiers the local network shows (for reaching a sender locally) and the list
// the settings offer, from a scripted browser and from a private avahi-daemon where a published record
// plays a sender.
#include <gtest/gtest.h>

#include "ReceiverHarness.h"
#include "platform/linux/AvahiBrowser.h"
#include "receiver/ReceiverMacBrowser.h"
#include "support/PrivateAvahi.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// Records each type asked for and keeps the results callback, so the test decides when a list
// arrives. `deliver` is empty until something browses, so call it only after `start()`. The error
// callback is ignored.
class ScriptedBrowser final : public ServiceBrowser {
public:
    std::vector<std::string> types;
    std::function<void(std::vector<BrowsedService>)> deliver;
    std::unique_ptr<ServiceBrowsing> browse(const std::string& type, std::function<void(std::vector<BrowsedService>)> onResults,
                                            std::function<void(std::string)>) override {
        types.push_back(type);
        deliver = std::move(onResults);
        return std::make_unique<ServiceBrowsing>();
    }
};

// An empty `txt` plays a service whose record has not been read, which differs from a record that
// was read but has no "id".
BrowsedService result(std::string name, std::optional<std::map<std::string, std::string>> txt) {
    BrowsedService service;
    service.instance.name = std::move(name);
    service.txt = std::move(txt);
    return service;
}

TEST(ReceiverMacBrowser, TheTxtIdsMakeTheLocalSetAndOwnSenderIsLeftOutOfTheList) {
    auto browser = std::make_shared<ScriptedBrowser>();
    std::vector<std::vector<BrowsedService>> lists;
    ReceiverMacBrowser macs(browser, [&](auto results) { lists.push_back(std::move(results)); });
    macs.start();
    // The second start must not browse again; the check below would then find two entries in
    // `types`.
    macs.start();
    ASSERT_EQ(browser->types, std::vector<std::string>{"_ferrowinkle-mac-pair._tcp"}) << "browsed once";

    const std::vector<BrowsedService> seen = {result("Ada", std::map<std::string, std::string>{{"id", "A"}, {"x", "1"}}),
                                              result("Own", std::map<std::string, std::string>{{"id", "SELF"}}),
                                              result("Unread", std::nullopt),
                                              result("NoId", std::map<std::string, std::string>{{"pv", "23"}})};
    browser->deliver(seen);
    EXPECT_TRUE(macs.sees("A"));
    EXPECT_TRUE(macs.sees("SELF")) << "this computer's own sender still counts as reachable";
    // "x" is a key in Ada's record, not the value of its "id", so it must not enter the set.
    EXPECT_FALSE(macs.sees("x"));
    ASSERT_EQ(lists.size(), 1u);
    // Only an entry whose "id" is in the given set is removed. Those without a record or without
    // an "id" cannot be matched and stay in the list.
    auto offered = ReceiverMacBrowser::withoutOwnSender(lists[0], {"SELF"});
    std::vector<std::string> names;
    for (const auto& r : offered) names.push_back(r.instance.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Ada", "Unread", "NoId"}));
    EXPECT_EQ(ReceiverMacBrowser::withoutOwnSender(lists[0], {}).size(), 4u);

    // An empty delivery has to clear the set: a merge with the earlier list would leave "A"
    // visible after its sender had gone.
    browser->deliver({});
    EXPECT_FALSE(macs.sees("A")) << "the set is replaced by each list";
}

TEST(ReceiverMacBrowser, ASenderPublishedNearbyReachesTheReceiversList) {
    ReceiverHarness h;
    // The daemon's folder lies inside the harness's home, so the harness is declared first and
    // outlives the daemon.
    PrivateAvahi avahi(h.home / "mdns");
    ASSERT_TRUE(avahi.up()) << avahi.error();
    auto services = h.services();
    // The real browser goes into a local copy of the services; the harness's own set does not name
    // one.
    services.browser = std::make_shared<AvahiBrowser>();
    auto settings = h.settings();
    settings.ownSenderInstallIDs = {"own-sender"};
    auto receiver = StreamReceiver::make(settings, services);
    receiver->start();
    avahi.startChild({"avahi-publish", "-s", "Ada's laptop", "_ferrowinkle-mac-pair._tcp", "9002", "id=sender-A"}, "ada.log");
    avahi.startChild({"avahi-publish", "-s", "This computer", "_ferrowinkle-mac-pair._tcp", "9002", "id=own-sender"},
                     "own.log");
    // Waits for exactly one entry with its "id" read. The sender may be listed before its record
    // is, and the own sender must have been filtered out for the count to be one.
    const bool listed = h.runUntil([&] {
        const auto& found = receiver->published().discoveredSenders;
        return found.size() == 1 && found[0].txt && found[0].txt->count("id");
    });
    EXPECT_TRUE(listed) << PrivateAvahi::readFile(avahi.dir() / "ada.log");
    if (listed) EXPECT_EQ(receiver->published().discoveredSenders[0].instance.name, "Ada's laptop");

    // The completion writes to this local by reference, so the test waits for it before the scope
    // ends.
    bool stopped = false;
    receiver->stop([&] { stopped = true; });
    EXPECT_TRUE(h.runUntil([&] { return stopped; }));
    // Moves the queue's manual clock on, so work due within two seconds of the stop runs while the
    // harness still exists.
    h.queue->advance(2s);
}

}  // namespace
}  // namespace velkora::testing
