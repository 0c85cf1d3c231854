#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "foundation/BundleInfo.h"
#include "foundation/UserDefaults.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using namespace velkora;

TEST(JsonDefaultsStore, ReadersGetTheirFallbackForMissingOrMistypedValues) {
    velkora::testing::TempHome home;
    JsonDefaultsStore store(home / "config/Velkora/defaults.json");
    store.setString("presentation", "menuBar");
    store.setBool("receiverModeEnabled", true);
    store.setInteger("count", 3);
    EXPECT_EQ(store.string("presentation", "x"), "menuBar");
    EXPECT_EQ(store.boolean("presentation", false), false);  // wrong kind reads as absent
    EXPECT_EQ(store.integer("count", 0), 3);
    EXPECT_EQ(store.number("count", 0), 3.0);
    EXPECT_EQ(store.integer("missing", 42), 42);
    store.remove("count");
    EXPECT_FALSE(store.contains("count"));

    JsonDefaultsStore reopened(home / "config/Velkora/defaults.json");
    EXPECT_TRUE(reopened.boolean("receiverModeEnabled", false));
    EXPECT_EQ(reopened.string("presentation", ""), "menuBar");
    EXPECT_EQ(velkora::testing::permissionsOf(reopened.file()), 0600u);
    EXPECT_EQ(velkora::testing::permissionsOf(reopened.file().parent_path()), 0700u);
}

TEST(JsonDefaultsStore, UnreadableFileIsKeptAside) {
    velkora::testing::TempHome home;
    fs::path file = home / "config/Velkora/defaults.json";
    fs::create_directories(file.parent_path());
    { std::ofstream(file) << "{not json"; }
    JsonDefaultsStore store(file);
    EXPECT_TRUE(store.keys().empty());
    EXPECT_TRUE(fs::exists(file.string() + ".corrupt"));
    store.setString("a", "b");
    EXPECT_EQ(JsonDefaultsStore(file).string("a", ""), "b");
}

// A file whose value nests a million levels deep is kept aside like an unreadable one, before anything
// walks it; one nested as deep as a stored value may be reads, and its value is read, changed and
// written back.
TEST(JsonDefaultsStore, FileNestedTooDeepIsKeptAside) {
    struct Case {
        const char* name;
        int arrays;  // around the value of "deep"; the file's object is one level more
        bool closed;
        bool read;
    };
    const std::vector<Case> cases = {
        {"a hundred levels", 100, true, true},
        {"a hundred thousand levels", 100'000, true, false},
        {"a million levels", 1'000'000, true, false},
        {"a million levels never closed", 1'000'000, false, false},
    };
    for (const auto& c : cases) {
        velkora::testing::TempHome home;
        fs::path file = home / "config/Velkora/defaults.json";
        fs::create_directories(file.parent_path());
        {
            std::ofstream out(file);
            out << R"({"kept":"yes","deep":)" << std::string(size_t(c.arrays), '[');
            if (c.closed) out << std::string(size_t(c.arrays), ']') << "}";
        }
        JsonDefaultsStore store(file);
        EXPECT_EQ(store.string("kept", ""), c.read ? "yes" : "") << c.name;
        EXPECT_EQ(fs::exists(file.string() + ".corrupt"), !c.read) << c.name;
        if (c.read) {
            ASSERT_TRUE(store.value("deep").has_value()) << c.name;
            store.setString("kept", "again");
            JsonDefaultsStore reopened(file);
            EXPECT_EQ(reopened.value("deep"), store.value("deep")) << c.name;
            EXPECT_EQ(reopened.string("kept", ""), "again") << c.name;
        }
    }
}

// Taking a key again from a file that another process made too deep changes nothing.
TEST(JsonDefaultsStore, SynchronizeIgnoresAFileNestedTooDeep) {
    velkora::testing::TempHome home;
    fs::path file = home / "config/Velkora/defaults.json";
    JsonDefaultsStore store(file);
    store.setString("a", "b");
    {
        std::ofstream out(file, std::ios::trunc);
        out << R"({"a":)" << std::string(100'000, '[') << std::string(100'000, ']') << "}";
    }
    store.synchronize("a");
    EXPECT_EQ(store.string("a", ""), "b");
}

// A bundle file nested past sixteen levels gives no values, whether its brackets close or not; an unknown
// key nested within that is passed over.
TEST(BundleInfo, AFileNestedTooDeepGivesNoValues) {
    struct Case {
        const char* name;
        int arrays;  // around an unknown key's value
        bool closed;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"sixteen levels in all", 15, true, true},
        {"seventeen levels in all", 16, true, false},
        {"a million levels", 1'000'000, true, false},
        {"a million levels never closed", 1'000'000, false, false},
    };
    for (const auto& c : cases) {
        const std::string text = R"({"name":"Velkora","x":)" + std::string(size_t(c.arrays), '[') +
                                 (c.closed ? std::string(size_t(c.arrays), ']') + "}" : "");
        EXPECT_EQ(velkora::BundleInfo::fromJson(text).string("name").has_value(), c.reads) << c.name;
    }
}

TEST(JsonDefaultsStore, ListenersHearChangedKeysUntilTheyLetGo) {
    velkora::testing::TempHome home;
    JsonDefaultsStore store(home / "config/Velkora/defaults.json");
    std::vector<std::string> heard;
    auto handle = store.listenForChanges([&](const std::string& key) {
        // The store is readable from inside: the change is already in place.
        heard.push_back(key + "=" + (store.contains(key) ? "set" : "gone"));
    });
    store.setBool("a", true);
    store.remove("a");
    store.remove("never");  // nothing was removed: nothing to hear
    handle.reset();
    store.setBool("b", true);
    EXPECT_EQ(heard, (std::vector<std::string>{"a=set", "a=gone"}));
    // A handle kept past the store's end lets go without harm.
    auto store2 = std::make_unique<JsonDefaultsStore>(home / "other.json");
    auto late = store2->listenForChanges([](const std::string&) {});
    store2.reset();
    late.reset();
}
