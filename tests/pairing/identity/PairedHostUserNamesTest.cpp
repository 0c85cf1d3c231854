/*
 * Checks how a paired host's user name is cleaned, shown and stored. Cleaning comes first in each
 * path: the display function and the remembering function both get raw names here and are expected
 * to yield the sanitized form or nothing. Settings and names live in in-memory defaults, and a
 * counting wrapper shows when a write was left out.
 */
#include "pairing/trust/PairedHostUserNames.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/MemoryDefaults.h"

using namespace velkora;

namespace {

TEST(PairedHostUserNames, NameRule) {
    struct Case {
        const char* name;
        std::optional<std::string> input;
        std::optional<std::string> expected;
    };
    const std::string seventy(70, 'n');
    // Some literals are split in two because a hex escape takes in any hex digits that follow it:
    // "\x01" directly followed by "d" would be read as one escape. A name with nothing left after
    // cleaning becomes absent, not an empty string.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"two spaces", "  ", std::nullopt},
        {"trailing newline", "Ada Lovelace\n", "Ada Lovelace"},
        {"tabs and no-break spaces trimmed", "\t\xC2\xA0" "Ada\xC2\xA0", "Ada"},
        {"inner spaces kept", "Ada  Lovelace", "Ada  Lovelace"},
        {"private use dropped", "Ada\xEF\xA3\xBF", "Ada"},  // U+F8FF
        {"controls and format characters dropped", "A\x01" "d\xE2\x80\x8B" "a\x7F", "Ada"},  // U+200B is Cf
        {"line separator dropped", "Ada\xE2\x80\xA8", "Ada"},
        {"non-character dropped", "Ada\xEF\xBF\xBF", "Ada"},  // U+FFFF
        {"assigned after 3.2 dropped", "Ada\xF0\x9F\x98\x80", "Ada"},  // U+1F600 (Unicode 6.1)
        {"assigned by 3.2 kept", "J\xC3\xBCrgen \xE2\x82\xAC", "J\xC3\xBCrgen \xE2\x82\xAC"},
        {"ill-formed bytes dropped", "Ad\xFF" "a", "Ada"},
        {"seventy characters cut to 64", seventy, std::string(64, 'n')},
        {"only dropped characters", "\xEE\x80\x80\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizePairedHostUserName(c.input), c.expected) << c.name;

    // 64 user-perceived characters: a letter with a combining mark counts once.
    std::string combined;
    // Each round adds three bytes, one for the letter and two for the mark. The 70 characters take
    // 210 bytes and the cut leaves 64 of them, 192 bytes. Counting code points instead would keep
    // 32 pairs, or 96 bytes.
    for (int i = 0; i < 70; ++i) combined += "e\xCC\x81";
    auto cut = sanitizePairedHostUserName(combined);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->size(), 64u * 3);
}

TEST(PairedHostUserNames, ShowUserNameSetting) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> setting;
        std::optional<std::string> expected;
    };
    // Of these settings, just the Boolean false hides the name. The text "false" is not a Boolean
    // and leaves the name shown, as an absent setting does.
    const Case cases[] = {
        {"absent", std::nullopt, "Ada"},
        {"true", true, "Ada"},
        {"false", false, std::nullopt},
        {"text instead of a Boolean", "false", "Ada"},
    };
    for (const auto& c : cases) {
        velkora::testing::MemoryDefaults defaults;
        if (c.setting) defaults.set("pairedDevices.showUserName", *c.setting);
        EXPECT_EQ(pairedDevicesShowUserName(defaults, std::string(" Ada ")), c.expected) << c.name;
    }
    velkora::testing::MemoryDefaults defaults;
    EXPECT_EQ(pairedDevicesShowUserName(defaults, std::string("  ")), std::nullopt);
}

// Forwards to the in-memory store and counts the calls to set. Removals are not counted.
class CountingDefaults final : public UserDefaults {
public:
    velkora::testing::MemoryDefaults inner;
    int sets = 0;
    std::optional<nlohmann::json> value(const std::string& key) const override { return inner.value(key); }
    void set(const std::string& key, const nlohmann::json& value) override {
        ++sets;
        inner.set(key, value);
    }
    void remove(const std::string& key) override { inner.remove(key); }
    std::vector<std::string> keys() const override { return inner.keys(); }
};

TEST(PairedHostUserNames, RememberWritesOnlyChanges) {
    CountingDefaults defaults;
    // The first call stores the cleaned name "Ada", so the second finds the same value in place
    // and writes nothing.
    rememberPairedHostUserName(std::string("Ada\n"), std::string("peer-A"), defaults);
    rememberPairedHostUserName(std::string("Ada"), std::string("peer-A"), defaults);
    EXPECT_EQ(defaults.sets, 1);
    EXPECT_EQ(*defaults.value("pairedMacUserNames"), (nlohmann::json{{"peer-A", "Ada"}}));

    rememberPairedHostUserName(std::string("Bea"), std::nullopt, defaults);
    rememberPairedHostUserName(std::string("Bea"), std::string(""), defaults);
    EXPECT_EQ(defaults.sets, 1) << "no peer: nothing changes";

    // A blank name drops the peer's entry and leaves an empty object behind, which is the second
    // write. The call with no name then finds no entry to drop, so the count stays at 2.
    rememberPairedHostUserName(std::string("  "), std::string("peer-A"), defaults);
    EXPECT_EQ(*defaults.value("pairedMacUserNames"), nlohmann::json::object());
    rememberPairedHostUserName(std::nullopt, std::string("peer-A"), defaults);
    EXPECT_EQ(defaults.sets, 2);

    // A stored value of another type counts as empty.
    defaults.set("pairedMacUserNames", "garbage");
    rememberPairedHostUserName(std::string("Cy"), std::string("peer-C"), defaults);
    EXPECT_EQ(*defaults.value("pairedMacUserNames"), (nlohmann::json{{"peer-C", "Cy"}}));
}

}  // namespace
