// The senders nearby grouped by computer: which entries count, how sessions of one computer come
// together, and the titles and order a receiver lists them in.
#include <gtest/gtest.h>

#include "devices/connect/NearbyHostDirectory.h"

namespace velkora {
namespace {

using Entry = NearbyHostDirectory::Entry;
using Txt = std::map<std::string, std::string>;

constexpr const char* kWork = "11111111-2222-3333-4444-555555555555";
constexpr const char* kHome = "99999999-2222-3333-4444-555555555555";
const std::string kGroup = "0123456789abcdef";

Txt session(const char* id, const std::string& host, const std::string& label, const std::string& group = kGroup) {
    return {{"id", id}, {"hg", group}, {"hn", host}, {"sl", label}, {"ss", "a"}};
}

std::vector<std::string> titles(const std::vector<NearbyHostGroup>& groups) {
    std::vector<std::string> all;
    for (const auto& g : groups) all.push_back(g.title);
    return all;
}

TEST(NearbyHostDirectory, SessionsOfOneComputerShareAGroupAndCollidingRowsAreNumbered) {
    // The second entry's host name differs only in letter case: the first one's titles the group.
    const auto groups = NearbyHostDirectory::groups({{"Studio — work", session(kHome, "studio", "work")},
                                                     {"Studio — Work", session(kWork, "Studio", "Work")}});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title, "studio");
    EXPECT_EQ(groups[0].id, "hg:" + kGroup + "|studio");
    ASSERT_EQ(groups[0].sessions.size(), 2u);
    EXPECT_EQ(groups[0].sessions[0].rowTitle, "Work") << "the smaller id keeps its title";
    EXPECT_EQ(groups[0].sessions[0].installID, kWork);
    EXPECT_EQ(groups[0].sessions[1].rowTitle, "work (2)");

    const auto other = NearbyHostDirectory::groups({{"a", session(kWork, "Studio", "Work")}, {"b", session(kHome, "Den", "Home")}});
    EXPECT_EQ(titles(other), (std::vector<std::string>{"Den \u2014 Home", "Studio \u2014 Work"}))
        << "the same host group under other names is another computer; a single labelled session titles its group";
    EXPECT_EQ(other[0].sessions[0].rowTitle, "Den \u2014 Home");
}

TEST(NearbyHostDirectory, EachIdentityCountsOnceAndOnlyAnInstallIDIsReadForARecord) {
    const std::string lower = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", upper = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
    const auto groups = NearbyHostDirectory::groups({
        {"First", session(kWork, "Studio", "Work")},
        {"Second", session(kWork, "Elsewhere", "Other")},          // the same id: dropped
        {"Not a UUID", session("not-a-uuid", "Studio", "Work")},    // keyed by its name, its record unread
        {"Not a UUID", {}},                                         // the same name again: dropped
        {"Lower", {{"id", lower}}},
        {"Upper", {{"id", upper}, {"hg", "0123456789ABCDEF"}, {"hn", "Studio"}, {"sl", "Work"}}},
    });
    EXPECT_EQ(titles(groups), (std::vector<std::string>{"Lower", "Not a UUID", "Studio \u2014 Work", "Upper"}));
    const auto& unread = groups[1];
    EXPECT_EQ(unread.id, "service:Not a UUID");
    EXPECT_EQ(unread.sessions.at(0).rowTitle, "Not a UUID");
    EXPECT_EQ(unread.sessions.at(0).sessionLabel, std::nullopt);
    EXPECT_EQ(groups[3].id, upper) << "an unreadable record: the group of its install ID";
    EXPECT_EQ(groups[3].sessions.at(0).availability, LoginSessionAvailability::available);
    EXPECT_EQ(groups[0].sessions.at(0).id(), lower) << "letter case makes another identity";
}

TEST(NearbyHostDirectory, OnlyALoneOneMarksTheLocalNetworkBlocked) {
    const struct {
        std::optional<std::string> lnd;
        bool blocked;
    } rows[] = {{"1", true}, {" 1\t", true}, {"1\n", false}, {"true", false}, {"0", false}, {std::nullopt, false}};
    for (const auto& row : rows) {
        Txt txt{{"id", kWork}};
        if (row.lnd) txt["lnd"] = *row.lnd;
        const auto groups = NearbyHostDirectory::groups({{"Studio", txt}});
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].sessions.at(0).localNetworkBlocked, row.blocked) << row.lnd.value_or("(none)");
    }
}

TEST(NearbyHostDirectory, GroupsComeInLocaleOrderWhateverTheirLetterCase) {
    EXPECT_TRUE(NearbyHostDirectory::groups({}).empty());
    const auto groups = NearbyHostDirectory::groups({{"gamma", {}}, {"Beta", {}}, {"alpha", {}}});
    EXPECT_EQ(titles(groups), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
    const auto switchedOut = NearbyHostDirectory::groups({{"x", {{"id", kWork}, {"hg", kGroup}, {"hn", "Den"}, {"sl", "Ada"}, {"ss", "i"}}}});
    EXPECT_EQ(switchedOut.at(0).sessions.at(0).availability, LoginSessionAvailability::switchedOut);
}

}  // namespace
}  // namespace velkora
