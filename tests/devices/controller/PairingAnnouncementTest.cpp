// This computer's announcement of its pairing listener (name and TXT record, with and without the
// session record), the session record itself, and the QUIC hints and pairing services the controller
// remembers from what it browses.
#include <openssl/sha.h>

#include "ControllerFixture.h"

namespace velkora::testing {
namespace {

using TxtPairs = std::vector<std::pair<std::string, std::string>>;

TEST(SenderSessionAdvertisement, RecordsAreMadeOnlyFromALabelAndAHostIdentity) {
    const auto available = LoginSessionAvailability::available;
    EXPECT_FALSE(SenderSessionAdvertisement::make("Studio", "studio", std::nullopt, available));
    EXPECT_FALSE(SenderSessionAdvertisement::make("Studio", "studio", " \n\t", available));
    EXPECT_FALSE(SenderSessionAdvertisement::make("Studio", " ", "Ada", available));
    EXPECT_FALSE(SenderSessionAdvertisement::make("Studio", std::nullopt, "Ada", available));

    auto record = SenderSessionAdvertisement::make("  ", "studio", "  " + std::string(40, 'x') + "\n",
                                                   LoginSessionAvailability::switchedOut);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->hostName, "Linux computer");
    EXPECT_EQ(record->sessionLabel, std::string(32, 'x'));
    EXPECT_EQ(record->txtRecord(), (std::map<std::string, std::string>{
                                       {"hg", record->hostGroup}, {"hn", "Linux computer"}, {"sl", std::string(32, 'x')}, {"ss", "i"}}));
    EXPECT_EQ(SenderSessionAdvertisement::make(std::string(70, 'h'), "studio", "Ada", available)->hostName, std::string(63, 'h'));

    // The group: SHA-256 over the fixed label and the trimmed, lower-cased identity, first 8 bytes in hex.
    const std::string input = "radevirozez.hostgroup.v1|studio";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    char expected[17];
    for (int i = 0; i < 8; ++i) std::snprintf(expected + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(SenderSessionAdvertisement::hostGroupID("studio"), std::string(expected));
    EXPECT_EQ(SenderSessionAdvertisement::hostGroupID(" STUDIO "), std::string(expected));
    EXPECT_NE(SenderSessionAdvertisement::hostGroupID("studio2"), std::string(expected));
    EXPECT_EQ(SenderSessionAdvertisement::hostGroupID(" Build-Box "), std::optional<std::string>("d55376208f03b764"));
    EXPECT_EQ(record->hostGroup, std::string(expected));
}

TEST(SenderSessionAdvertisement, ServiceNamesStayUnder64BytesCutBetweenWholeCharacters) {
    struct Row {
        const char* name;
        std::string base;
        std::string label;
        std::string expected;
    };
    const std::string dash = " \u2014 ";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character of 18 bytes
    const Row rows[] = {
        {"short", "Studio", "Ada", "Studio" + dash + "Ada"},
        {"a 63-byte base keeps only itself", std::string(63, 'b'), "Ada", std::string(63, 'b')},
        {"the label is cut", std::string(20, 'b'), std::string(60, 'l'), std::string(20, 'b') + dash + std::string(38, 'l')},
        {"an emoji sequence is never split", std::string(40, 'b'), family + family, std::string(40, 'b') + dash + family},
        {"an accent stays with its letter", std::string(57, 'b'), "e\u0301e\u0301", std::string(57, 'b') + dash},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string name = SenderSessionAdvertisement::serviceName(row.base, row.label);
        EXPECT_EQ(name, row.expected);
        EXPECT_LT(name.size(), 64u);
    }
}

TEST(SenderSessionAdvertisement, ARecordIsReadBackOnlyFromWellFormedKeys) {
    using Txt = std::map<std::string, std::string>;
    const std::string group = "0123456789abcdef";
    const Txt good{{"hg", group}, {"hn", " Studio\n"}, {"sl", "  Ada "}, {"ss", "i"}};
    EXPECT_EQ(SenderSessionAdvertisement::parse(good),
              (SenderSessionAdvertisement{group, "Studio", "Ada", LoginSessionAvailability::switchedOut}));
    auto with = [&](const std::string& key, std::optional<std::string> value) {
        Txt txt = good;
        if (value) txt[key] = *value;
        else txt.erase(key);
        return SenderSessionAdvertisement::parse(txt);
    };
    const struct {
        const char* key;
        std::optional<std::string> value;
    } refused[] = {
        {"hg", std::nullopt},
        {"hg", "0123456789abcdeA"},
        {"hg", "0123456789abcde"},
        {"hg", "0123456789abcdef0"},
        {"hg", "0123456789abcde\xd9\xa3"},  // an Arabic-Indic digit
        {"hn", std::nullopt},
        {"hn", " \n "},
        {"hn", std::string(64, 'h')},
        {"sl", std::nullopt},
        {"sl", std::string(40, 'l')},
        {"sl", std::string(32, 'l') + " "},  // 33 characters before trimming
        {"sl", "\t"},
    };
    for (const auto& r : refused) EXPECT_EQ(with(r.key, r.value), std::nullopt) << r.key << "=" << r.value.value_or("(none)");
    EXPECT_EQ(with("hn", std::string(63, 'h')).value().hostName, std::string(63, 'h'));
    for (const char* state : {"a", "x"})
        EXPECT_EQ(with("ss", state).value().availability, LoginSessionAvailability::available) << state;
    EXPECT_EQ(with("ss", std::nullopt).value().availability, LoginSessionAvailability::available);

    // Made, written and read back: the same record, but for a blank the cut left at the end.
    const auto made = SenderSessionAdvertisement::make("Studio", "studio", "Ada Lovelace", LoginSessionAvailability::available);
    EXPECT_EQ(SenderSessionAdvertisement::parse(made->txtRecord()), made);
    const auto cut = SenderSessionAdvertisement::make("Studio", "studio", std::string(31, 'l') + " tail",
                                                      LoginSessionAvailability::available);
    EXPECT_EQ(cut->sessionLabel, std::string(31, 'l') + " ");
    EXPECT_EQ(SenderSessionAdvertisement::parse(cut->txtRecord())->sessionLabel, std::string(31, 'l'));
}

class Announcement : public ControllerFixture {
protected:
    void SetUp() override {
        moreServices = [this](SenderController::Services& s) {
            s.localNetworkDenied = [this] { return denied; };
            s.computerName = [] { return std::optional<std::string>("Studio"); };
            s.localHostName = [] { return std::optional<std::string>("studio"); };
            s.console = &console;
        };
        build();
    }
    bool denied = false;
    LoginSessionConsole console{true};
};

TEST_F(Announcement, TheRecordCarriesTheInstallationAndTheSessionRecordOnlyWhenLabelled) {
    struct Row {
        const char* name;
        bool enabled;
        std::optional<std::string> label;
        bool denied;
        bool onConsole;
        std::string expectedName;
        std::vector<std::string> keys;
    };
    const std::string labelled = "Studio \u2014 Ada";
    const Row rows[] = {
        {"plain", false, "Ada", false, true, "Studio", {"id", "pv", "pp"}},
        {"local network blocked", false, std::nullopt, true, true, "Studio", {"id", "pv", "pp", "lnd"}},
        {"enabled without a label", true, std::string("  "), false, true, "Studio", {"id", "pv", "pp"}},
        {"session record", true, "Ada", false, true, labelled, {"id", "pv", "pp", "hg", "hn", "sl", "ss"}},
        {"switched out", true, "Ada", true, false, labelled, {"id", "pv", "pp", "lnd", "hg", "hn", "sl", "ss"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults.setBool("sessionDiscovery.enabled", row.enabled);
        if (row.label) defaults.setString("sessionDiscovery.label", *row.label);
        else defaults.remove("sessionDiscovery.label");
        denied = row.denied;
        console.set(row.onConsole);
        ServiceAdvertisement service = controller->makePairingAdvertisement("INSTALL-1");
        EXPECT_EQ(service.type, "_ferrowinkle-mac-pair._tcp");
        EXPECT_EQ(service.name, row.expectedName);
        std::vector<std::string> keys;
        for (const auto& [key, value] : service.txt) keys.push_back(key);
        EXPECT_EQ(keys, row.keys);
        EXPECT_EQ(service.txt[0], (std::pair<std::string, std::string>{"id", "INSTALL-1"}));
        EXPECT_EQ(service.txt[1], (std::pair<std::string, std::string>{"pv", "23"}));
        EXPECT_EQ(service.txt[2], (std::pair<std::string, std::string>{"pp", "13"}));
        for (const auto& [key, value] : service.txt) {
            if (key == "lnd") EXPECT_EQ(value, "1");
            if (key == "ss") EXPECT_EQ(value, row.onConsole ? "a" : "i");
            if (key == "sl") EXPECT_EQ(value, "Ada");
            if (key == "hn") EXPECT_EQ(value, "Studio");
        }
    }
}

TEST_F(Announcement, QUICHintsAreRebuiltFromEveryResultSet) {
    auto result = [](std::string name, std::map<std::string, std::string> txt) {
        return BrowsedService{ServiceInstance{std::move(name), "_droxdisp-q._udp", "local.", std::nullopt}, std::move(txt)};
    };
    QUICDiscoveryHintStore store;
    SenderController::recordQUICHints(store, {result("A", {{"id", "PA"}, {"qv", "+1"}}), result("B", {{"id", "PB"}, {"qv", ""}}),
                                              result("C", {{"id", "PC"}, {"qv", "one"}}), result("D", {{"qv", "1"}}),
                                              BrowsedService{ServiceInstance{"E", "_droxdisp-q._udp", "local.", std::nullopt}, std::nullopt}});
    auto hint = store.hint("PA");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->hint.quicVersion, 1);
    EXPECT_EQ(hint->endpoint, ConnectionEndpoint::service("A", "_droxdisp-q._udp", "local.", std::nullopt));
    EXPECT_FALSE(store.hint("PB"));
    EXPECT_FALSE(store.hint("PC"));
    SenderController::recordQUICHints(store, {});
    EXPECT_FALSE(store.hint("PA")) << "an empty browse clears every hint";
}

TEST_F(Announcement, APeersPairingServiceIsFoundByItsIdentifierWhenThatIsAUUID) {
    const std::string tab = "6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8";
    auto result = [](std::string name, std::optional<TxtRecord> txt) {
        return BrowseResult{ServiceInstance{std::move(name), "_ferrowinkle-pair._tcp", "local.", std::nullopt}, std::move(txt)};
    };
    controller->updatePairingServices({result("Tab", TxtRecord{{"id", tab}}), result("Loose", TxtRecord{{"id", "P"}}),
                                       result("Bare", std::nullopt)});
    struct Case {
        std::string peer;
        std::optional<std::string> service;
    } cases[] = {
        {tab, "Tab"},
        {"P", std::nullopt},  // carried as a TXT id, but not a UUID
        {"", std::nullopt},
        {"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9", std::nullopt},  // a UUID nobody advertises
    };
    for (const Case& c : cases) {
        auto service = controller->pairingService(c.peer);
        ASSERT_EQ(service.has_value(), c.service.has_value()) << c.peer;
        if (c.service)
            EXPECT_TRUE(*service == ConnectionEndpoint::service(*c.service, "_ferrowinkle-pair._tcp", "local."))
                << service->description();
    }
    EXPECT_EQ(controller->receiverPairingResults().size(), 3u);
}

}  // namespace
}  // namespace velkora::testing
