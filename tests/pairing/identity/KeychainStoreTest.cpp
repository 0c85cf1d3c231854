/*
 * Runs FileKeychain against a temporary home and looks at both its answers and the files it leaves
 * on disk. The first test covers the round trip of items, their names and permissions; the second
 * tells a failed read from a missing item.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "pairing/identity/KeychainStore.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using namespace velkora;

TEST(FileKeychain, StoresItemsPrivatelyAndKeepsNamesInsideItsFolder) {
    velkora::testing::TempHome home;
    fs::path root = home / "data/Velkora/keychain";
    FileKeychain keychain(root);
    const std::string service = "com.ferrowinkle.trust.v1";
    // The explicit length of 4 matters: the data contains a zero byte, and without the length the
    // string would end after two bytes.
    ASSERT_TRUE(keychain.write(service, "peer-1", std::string("\x30\x59\x00\x01", 4)).ok());
    ASSERT_TRUE(keychain.write(service, "../../escape", "x").ok());
    EXPECT_EQ(*keychain.read(service, "peer-1").value(), std::string("\x30\x59\x00\x01", 4));
    EXPECT_EQ(keychain.read(service, "absent").value(), std::nullopt);

    auto accounts = keychain.accounts(service).value();
    std::sort(accounts.begin(), accounts.end());
    EXPECT_EQ(accounts, (std::vector<std::string>{"../../escape", "peer-1"}));
    // The walk covers the whole home, not just the keychain folder, so an item that the
    // "../../escape" account had placed above the root would be found here.
    for (auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().string().rfind(root.string(), 0), 0u) << entry.path();
            EXPECT_EQ(velkora::testing::permissionsOf(entry.path()), 0600u);
        }
    }
    EXPECT_EQ(velkora::testing::permissionsOf(root), 0700u);

    ASSERT_TRUE(keychain.remove(service, "peer-1").ok());
    // Removing an item that is already gone counts as success.
    ASSERT_TRUE(keychain.remove(service, "peer-1").ok());
    EXPECT_EQ(keychain.read(service, "peer-1").value(), std::nullopt);
}

TEST(FileKeychain, AnUnreadableItemIsAnErrorNotAnAbsence) {
    velkora::testing::TempHome home;
    FileKeychain keychain(home / "kc");
    ASSERT_TRUE(keychain.write("svc", "acct", "data").ok());
    // Replace the item by a folder: reading it must fail rather than report "no item".
    fs::path item;
    for (auto& entry : fs::recursive_directory_iterator(home / "kc"))
        if (entry.is_regular_file()) item = entry.path();
    fs::remove(item);
    fs::create_directory(item);
    EXPECT_FALSE(keychain.read("svc", "acct").ok());
}
