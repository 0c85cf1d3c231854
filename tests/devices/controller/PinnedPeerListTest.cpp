// The paired peers as the device rows list them: what the trust store pins and forgets shows at once.
#include <gtest/gtest.h>

#include "devices/paired/PinnedPeerList.h"
#include "pairing/identity/KeychainStore.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using Peers = std::vector<std::pair<std::string, std::string>>;

std::string keyNumbered(int i) {
    std::string key(65, '\x04');
    key[1] = static_cast<char>(i);
    return key;
}

// A trust store of its own over a keychain file in a private home.
class PinnedPeerListTest : public ::testing::Test {
protected:
    TempHome home;
    MemoryDefaults defaults;
    FileKeychain keychain{home.path() / "keychain"};
    TrustStore trust{TrustStore::Namespace::sender(), keychain, defaults};
};

TEST_F(PinnedPeerListTest, FollowsEveryPinTheStoreWritesOrForgets) {
    ASSERT_TRUE(trust.setPin("A", keyNumbered(1), "Tablet A", false));
    PinnedPeerList list(trust);
    EXPECT_EQ(list.peers(), (Peers{{"A", "Tablet A"}}));

    ASSERT_TRUE(trust.setPin("B", keyNumbered(2), "Tablet B", false));
    EXPECT_EQ(list.peers(), (Peers{{"A", "Tablet A"}, {"B", "Tablet B"}}));
    ASSERT_TRUE(trust.setPin("A", keyNumbered(1), "Renamed A", false));
    EXPECT_EQ(list.peers(), trust.pinnedPeers()) << "a new label shows";
    trust.forget("A");
    EXPECT_EQ(list.peers(), (Peers{{"B", "Tablet B"}}));
}

TEST_F(PinnedPeerListTest, TellsWhetherAPeerIsPinnedAsTheStoreWritesAndForgets) {
    PinnedPeerList list(trust);
    EXPECT_FALSE(list.contains("A"));
    ASSERT_TRUE(trust.setPin("A", keyNumbered(1), "Tablet A", false));
    EXPECT_TRUE(list.contains("A"));
    EXPECT_FALSE(list.contains("B"));
    ASSERT_TRUE(trust.setPin("B", keyNumbered(2), "Tablet B", false));
    trust.forget("A");
    EXPECT_FALSE(list.contains("A"));
    EXPECT_TRUE(list.contains("B"));
}

TEST_F(PinnedPeerListTest, GivesThePinnedKeyAsTheStoreWritesAndForgets) {
    PinnedPeerList list(trust);
    EXPECT_EQ(list.pin("A"), std::nullopt);
    ASSERT_TRUE(trust.setPin("A", keyNumbered(1), "Tablet A", false));
    EXPECT_EQ(list.pin("A"), keyNumbered(1));
    EXPECT_EQ(list.pin("A"), keyNumbered(1)) << "asked again";
    ASSERT_TRUE(trust.setPin("A", keyNumbered(3), "Tablet A", true));
    EXPECT_EQ(list.pin("A"), keyNumbered(3)) << "a new key shows";
    trust.forget("A");
    EXPECT_EQ(list.pin("A"), std::nullopt);
}

}  // namespace
}  // namespace velkora::testing
