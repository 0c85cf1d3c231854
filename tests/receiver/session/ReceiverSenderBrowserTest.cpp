// Senders nearby: which identifiers the local network shows (for reaching a sender locally) and the list
// the settings offer, from a scripted browser.
#include <gtest/gtest.h>

#include "receiver/listeners/ReceiverSenderBrowser.h"
#include "support/ScriptedServiceBrowser.h"

namespace velkora::testing {
namespace {

// No TXT data at all, given as nullopt, is kept apart from data that lacks an id: the first is a
// service whose record has not been read.
BrowsedService result(std::string name, std::optional<std::map<std::string, std::string>> txt) {
    BrowsedService service;
    service.instance.name = std::move(name);
    service.txt = std::move(txt);
    return service;
}

TEST(ReceiverSenderBrowser, TheTxtIdsMakeTheLocalSetAndOwnSenderIsLeftOutOfTheList) {
    auto browser = std::make_shared<ScriptedServiceBrowser>();
    std::vector<std::vector<BrowsedService>> lists;
    ReceiverSenderBrowser browsing(browser, [&](auto results) { lists.push_back(std::move(results)); });
    browsing.start();
    // A second start must not open a second browse, which would deliver the lists twice.
    browsing.start();
    ASSERT_EQ(browser->types, std::vector<std::string>{"_ferrowinkle-mac-pair._tcp"}) << "browsed once";

    const std::vector<BrowsedService> seen = {result("Ada", std::map<std::string, std::string>{{"id", "A"}, {"x", "1"}}),
                                              result("Own", std::map<std::string, std::string>{{"id", "SELF"}}),
                                              result("Unread", std::nullopt),
                                              result("NoId", std::map<std::string, std::string>{{"pv", "23"}})};
    browser->results.at(kSenderPairingServiceType)(seen);
    EXPECT_TRUE(browsing.sees("A"));
    EXPECT_TRUE(browsing.sees("SELF")) << "this computer's own sender still counts as reachable";
    // The set holds the values stored under "id". Here "x" is only the name of another TXT entry.
    EXPECT_FALSE(browsing.sees("x"));
    ASSERT_EQ(lists.size(), 1u);
    // The browser passes on the full list, own sender included, and leaving it out is a separate
    // step for the offered list. That is why SELF can be seen above and yet be missing here.
    auto offered = ReceiverSenderBrowser::withoutOwnSender(lists[0], {"SELF"});
    std::vector<std::string> names;
    for (const auto& r : offered) names.push_back(r.instance.name);
    // A service without an id cannot be matched with an own sender, so Unread and NoId stay on
    // offer.
    EXPECT_EQ(names, (std::vector<std::string>{"Ada", "Unread", "NoId"}));
    EXPECT_EQ(ReceiverSenderBrowser::withoutOwnSender(lists[0], {}).size(), 4u);

    // An empty list also counts as a result, so ids from the list before do not linger.
    browser->results.at(kSenderPairingServiceType)({});
    EXPECT_FALSE(browsing.sees("A")) << "the set is replaced by each list";
}

}  // namespace
}  // namespace velkora::testing
