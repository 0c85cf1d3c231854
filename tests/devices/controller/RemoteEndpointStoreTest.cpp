// Saved remote endpoints: only well-formed hints of version 1 count, the receiver role keeps its own,
// and a hint saved with this computer's connect-request port is dialled at the device's port. What a
// person types for one is checked first. Without a hint a device is dialled at the tailnet address it
// shared, only while that is fresh and recorded under the device's current key.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
// A fixed instant in place of the real clock. Ages in the tests are offsets from it, so fresh and
// stale entries stay that way whenever the tests run.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

// Without a key the device counts as not pinned, so its shared address cannot be used and just a
// saved hint can give a result. The saved-hint tests therefore leave the key out.
std::optional<ResolvedRemoteEndpoint> resolve(UserDefaults& defaults, const std::string& peer,
                                              std::optional<std::string> key = std::nullopt) {
    return resolveRemoteEndpoint(defaults, peer, key, kNow);
}

TEST(RemoteEndpointStore, OnlyWellFormedHintsAreReadAndResolved) {
    MemoryDefaults defaults;
    // One dictionary holds every peer's hint, and each entry is judged by itself: the seven bad
    // ones are dropped without costing the two good ones. The raw JSON is written here because
    // saveHints takes typed hints, which could not carry a missing port or a port given as text.
    defaults.set("remoteEndpointHints.v1", nlohmann::json{
                                               {"saved", {{"version", 1}, {"host", "mac.example.ts.net"}, {"port", 9002}}},
                                               {"own-port", {{"version", 1}, {"host", "100.70.1.2"}, {"port", 9003}}},
                                               {"later-version", {{"version", 2}, {"host", "h"}, {"port", 9001}}},
                                               {"no-port", {{"version", 1}, {"host", "h"}}},
                                               {"port-zero", {{"version", 1}, {"host", "h"}, {"port", 0}}},
                                               {"port-too-big", {{"version", 1}, {"host", "h"}, {"port", 70000}}},
                                               {"port-as-text", {{"version", 1}, {"host", "h"}, {"port", "9001"}}},
                                               {"empty-host", {{"version", 1}, {"host", ""}, {"port", 9001}}},
                                               {"not-an-object", 5},
                                           });
    // The flag picks the role: false reads the hints this computer dials as sender, true those of
    // the receiver role.
    auto hints = RemoteEndpointStore::loadHints(defaults, false);
    EXPECT_EQ(hints.size(), 2u);
    EXPECT_EQ(resolve(defaults, "saved"), (ResolvedRemoteEndpoint{"mac.example.ts.net", 9002, false}));
    // The hint is stored with port 9003 and comes out as 9001, while the 9002 of "saved" is left
    // as it was. The last field is false because the endpoint comes from a saved hint.
    EXPECT_EQ(resolve(defaults, "own-port"), (ResolvedRemoteEndpoint{"100.70.1.2", 9001, false}));
    // A malformed hint gives the same answer as a peer with no entry. The entry that is a plain
    // number is missing from this list; the count of two above is what shows it was dropped.
    for (const char* peer : {"later-version", "no-port", "port-zero", "port-too-big", "port-as-text", "empty-host", "absent"})
        EXPECT_FALSE(resolve(defaults, peer)) << peer;

    // The receiver role's hints are its own; what is saved reads back the same.
    EXPECT_TRUE(RemoteEndpointStore::loadHints(defaults, true).empty());
    // The IPv6 host must come back with its brackets. The sender's two hints are counted again
    // afterwards, because a save replaces the whole set of its role and would wipe them if both
    // roles shared one key.
    RemoteEndpointStore::saveHints(defaults, {{"R", {1, "[fd7a:115c:a1e0::1]", 9001}}}, true);
    EXPECT_EQ(RemoteEndpointStore::loadHints(defaults, true),
              (std::map<std::string, RemoteEndpointHint>{{"R", {1, "[fd7a:115c:a1e0::1]", 9001}}}));
    EXPECT_EQ(RemoteEndpointStore::loadHints(defaults, false).size(), 2u);

    // The whole value is now a string instead of a dictionary. Loading has to give an empty map
    // and not throw.
    defaults.setString("remoteEndpointHints.v1", "not json");
    EXPECT_TRUE(RemoteEndpointStore::loadHints(defaults, false).empty());
}

// Unlike resolving, a lookup returns the stored hint with its port untouched, so 9003 stays 9003.
// Both roles hold a hint for the same peer with different hosts, so a mix-up of roles would show.
TEST(RemoteEndpointStore, LookupGivesTheRoleHintAsSaved) {
    MemoryDefaults defaults;
    RemoteEndpointStore::saveHints(defaults, {{"S", {1, "10.1.2.3", 9003}}}, false);
    RemoteEndpointStore::saveHints(defaults, {{"S", {1, "far.example", 9003}}}, true);
    // The receiver knocks on the sender's own connect-request port: no rewriting here.
    EXPECT_EQ(RemoteEndpointStore::lookup(defaults, "S", false), (RemoteEndpointHint{1, "10.1.2.3", 9003}));
    EXPECT_EQ(RemoteEndpointStore::lookup(defaults, "S", true), (RemoteEndpointHint{1, "far.example", 9003}));
    EXPECT_FALSE(RemoteEndpointStore::lookup(defaults, "T", false));
    // Removal works on one role. The sender's hint for the same peer has to survive it.
    RemoteEndpointStore::removeHint(defaults, "S", true);
    EXPECT_FALSE(RemoteEndpointStore::lookup(defaults, "S", true));
    EXPECT_TRUE(RemoteEndpointStore::lookup(defaults, "S", false));

    // Forgetting one peer keeps the entries this build cannot read, and leaves an unreadable value alone.
    const nlohmann::json later = {{"version", 2}, {"host", "h"}, {"port", 9001}};
    // The version 2 entry is added to the raw value because the typed functions cannot express it.
    // Were removeHint to load the hints, drop one and save the rest, "later" would vanish, as
    // loading skips versions it does not know.
    nlohmann::json stored = *defaults.value("remoteEndpointHints.v1");
    stored["later"] = later;
    defaults.set("remoteEndpointHints.v1", stored);
    RemoteEndpointStore::removeHint(defaults, "S", false);
    // With its last readable hint gone, the dictionary stays in place and holds the unreadable
    // entry unchanged.
    EXPECT_EQ(*defaults.value("remoteEndpointHints.v1"), (nlohmann::json{{"later", later}}));
    defaults.setString("remoteEndpointHints.v1", "not json");
    RemoteEndpointStore::removeHint(defaults, "later", false);
    EXPECT_EQ(*defaults.value("remoteEndpointHints.v1"), "not json");
}

TEST(RemoteEndpointStore, TypedHostsAreChecked) {
    struct Case {
        const char* host;
        bool valid;
    };
    // IPv4 needs four parts of at most 255 without leading zeros, also inside a mapped IPv6
    // address. Names whose last label is all digits are refused, so "1.2.3" and "host.123" fail
    // while "a1.b2" passes. Labels may not be empty or start or end with a hyphen, which also
    // rules out a trailing dot. Brackets must come in pairs around an address, and a zone such as
    // "%en0" is refused.
    const Case cases[] = {
        {"100.64.0.5", true},         {"[fe80::1]", true},          {"fd7a:115c:a1e0::1", true},
        {"::ffff:1.2.3.4", true},     {"my-mac.local", true},       {"mac.example.ts.net", true},
        {"localhost", true},          {"a1.b2", true},              {"+1.2.3.4", false},
        {"fe80::1%en0", false},       {"010.1.1.1", false},         {"::ffff:01.2.3.4", false},
        {"1.2.3.256", false},         {"1.2.3", false},             {"300.1.1.1", false},
        {"host.123", false},          {"my_mac.local", false},      {"-mac.local", false},
        {"mac-.local", false},        {"mac..local", false},        {"mac.local.", false},
        {"[]", false},                {"[fe80::1", false},          {"", false},
        {"fe80:::1", false},          {"h\xc3\xa9te.local", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidRemoteHost(c.host), c.valid) << c.host;
    // A single label may have 63 characters and not 64.
    EXPECT_TRUE(isValidRemoteHost(std::string(63, 'a') + ".example"));
    EXPECT_FALSE(isValidRemoteHost(std::string(64, 'a') + ".example"));
    // Three labels of 63, one of 61 and three dots make 253 characters, the longest name accepted.
    // One more "d" gives a last label of 62, still a legal label, so it is the total of 254 that
    // fails.
    std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd');
    EXPECT_TRUE(isValidRemoteHost(longest)) << longest.size();
    EXPECT_FALSE(isValidRemoteHost(longest + "d"));
}

// The result holds either the cleaned endpoint or one error, so a caller has to look at which it
// got before using the host and port.
TEST(RemoteEndpointStore, ValidationTrimsAndNamesWhatIsWrong) {
    using E = RemoteEndpointValidationError;
    using Result = std::variant<ValidatedRemoteEndpoint, RemoteEndpointValidationError>;
    struct Case {
        const char* host;
        const char* port;
        Result expected;
    };
    // Spaces, tabs and line breaks around both fields are cut off before checking, so a host of
    // blanks counts as empty, not invalid. The port may carry one plus sign: "+22" is 22, but
    // "++1" and "-1" are refused. The range is 1 to 65535, and "99999999999", too large for 32
    // bits, must be an error and not wrap round to some valid port.
    const Case cases[] = {
        {" 100.64.0.5 ", "+8080", ValidatedRemoteEndpoint{"100.64.0.5", 8080}},
        {"\t[fe80::1]\n", " 9001 ", ValidatedRemoteEndpoint{"[fe80::1]", 9001}},
        {"mac.example.ts.net", "65535", ValidatedRemoteEndpoint{"mac.example.ts.net", 65535}},
        {"h.local", "+22", ValidatedRemoteEndpoint{"h.local", 22}},
        {" \n ", "9001", E::emptyHost},
        {"fe80::1%en0", "9001", E::invalidHost},
        {"010.1.1.1", "9001", E::invalidHost},
        {"host.123", "9001", E::invalidHost},
        {"h.local", "0", E::invalidPort},
        {"h.local", "65536", E::invalidPort},
        {"h.local", "  ", E::invalidPort},
        {"h.local", "port", E::invalidPort},
        {"h.local", "-1", E::invalidPort},
        {"h.local", "++1", E::invalidPort},
        {"h.local", "99999999999", E::invalidPort},
    };
    for (const auto& c : cases) EXPECT_EQ(validateRemoteEndpoint(c.host, c.port), c.expected) << c.host << " " << c.port;
    EXPECT_EQ(remoteEndpointValidationMessage(E::invalidPort), "Enter a port between 1 and 65535.");
}

// The automatic branch: an "Android" device's shared IPv4 address on 9001, while its entry is fresh and
// was recorded under the key now pinned for it.
TEST(RemoteEndpointStore, SharedAddressesResolveOnlyWhileFreshAndUnderTheCurrentKey) {
    // A negative recordedBefore puts the entry in the future: -59min records it at kNow plus 59
    // minutes, as happens when clocks disagree.
    struct Case {
        const char* what;
        std::chrono::system_clock::duration recordedBefore;
        std::optional<std::string> device;
        std::vector<std::string> ips;
        std::string recordedKey;
        std::optional<std::string> pinnedKey;
        std::optional<ResolvedRemoteEndpoint> expected;
    };
    // The IPv6 address comes first on purpose: the expected result is the second entry, so the
    // choice goes by address family and not by position.
    const std::vector<std::string> both{"fd7a:115c:a1e0::5", "100.70.1.2"};
    // The true at the end marks an endpoint found from a shared address; those from saved hints
    // carry false.
    const ResolvedRemoteEndpoint shared{"100.70.1.2", 9001, true};
    // The first row passes every check, and each refused row changes one thing in it, so a failure
    // points at one rule. The age limit lies between 29 and 31 days, and the tolerance for entries
    // ahead of the clock between 59 minutes and 2 hours.
    const std::vector<Case> cases{
        {"fresh", 1h, "Android", both, "key", "key", shared},
        {"29 days old", 29 * 24h, "Android", both, "key", "key", shared},
        {"59 minutes ahead", -59min, "Android", both, "key", "key", shared},
        {"31 days old", 31 * 24h, "Android", both, "key", "key", std::nullopt},
        {"2 hours ahead", -2h, "Android", both, "key", "key", std::nullopt},
        {"an older key", 1h, "Android", both, "old key", "key", std::nullopt},
        {"no pinned key", 1h, "Android", both, "key", std::nullopt, std::nullopt},
        {"another kind of device", 1h, "iPad", both, "key", "key", std::nullopt},
        {"no device kind", 1h, std::nullopt, both, "key", "key", std::nullopt},
        {"only IPv6", 1h, "Android", {"fd7a:115c:a1e0::5"}, "key", "key", std::nullopt},
    };
    for (const auto& c : cases) {
        // New defaults for each row, so an entry recorded by an earlier row cannot satisfy a later
        // one.
        MemoryDefaults defaults;
        AutomaticRemoteEndpointStore(defaults, false).record("D", c.recordedKey, {}, c.ips, c.device, kNow - c.recordedBefore);
        EXPECT_EQ(resolve(defaults, "D", c.pinnedKey), c.expected) << c.what;
        EXPECT_FALSE(resolve(defaults, "other", c.pinnedKey)) << c.what;
    }

    MemoryDefaults defaults;
    AutomaticRemoteEndpointStore store(defaults, false);
    store.record("D", "key", {}, both, "Android", kNow);
    // The receiver role's entries are never used for dialling.
    AutomaticRemoteEndpointStore(defaults, true).record("R", "key", {}, both, "Android", kNow);
    // This entry is fresh and under the right key, so the role alone keeps it from being used.
    EXPECT_FALSE(resolve(defaults, "R", "key"));
    // A saved hint wins.
    RemoteEndpointStore::saveHints(defaults, {{"D", {1, "typed.example", 9002}}}, false);
    // The shared address is still valid here, yet the typed host is taken, with its own port 9002
    // and the flag false.
    EXPECT_EQ(resolve(defaults, "D", "key"), (ResolvedRemoteEndpoint{"typed.example", 9002, false}));
    // Saving an empty map clears the role's hints. The shared address is used again, which shows
    // that the saved hint had hidden the entry without removing it.
    RemoteEndpointStore::saveHints(defaults, {}, false);
    EXPECT_EQ(resolve(defaults, "D", "key"), shared);
    // Off: nothing, even with the entry written again behind the switch's back.
    const auto entries = store.load();
    store.setEnabled(false);
    store.save(entries);
    // The entry is really there, so the failed resolve below comes from the switch and not from
    // missing data.
    EXPECT_EQ(store.load().size(), 1u);
    EXPECT_FALSE(resolve(defaults, "D", "key"));
}

}  // namespace
}  // namespace velkora::testing
