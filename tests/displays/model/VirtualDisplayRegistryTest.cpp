/*
 * Checks a registry that records which display object holds which id, identity and owner. The
 * addresses of local ints serve as keys and owners, so the tests need no real displays or
 * sessions.
 */
#include <gtest/gtest.h>

#include "displays/virtual/VirtualDisplayRegistry.h"

namespace velkora {
namespace {

TEST(VirtualDisplayRegistry, OwnersIdentitiesAndRemoval) {
    VirtualDisplayRegistry registry;
    int sessionA = 0, sessionB = 0, displayA = 0, displayB = 0, displayC = 0, orphan = 0;
    registry.registerDisplay(&displayA, 11, {100, 20307}, &sessionA);
    registry.registerDisplay(&displayB, 12, {101, 20308}, &sessionB);

    EXPECT_EQ(registry.displayIDs(&sessionA), (std::set<uint32_t>{11}));
    EXPECT_EQ(registry.allDisplayIDs(), (std::set<uint32_t>{11, 12}));
    EXPECT_TRUE(registry.isIdentityHeldByOther({100, 20307}, &sessionB));
    EXPECT_FALSE(registry.isIdentityHeldByOther({100, 20307}, &sessionA));
    // Both halves of an identity must match: 100 belongs to one record and 20308 to the other, so
    // the pair is free.
    EXPECT_FALSE(registry.isIdentityHeldByOther({100, 20308}, &sessionB));

    // A display registered without an owner holds its identity against everybody.
    registry.registerDisplay(&orphan, 13, {7, 7}, std::nullopt);
    EXPECT_TRUE(registry.isIdentityHeldByOther({7, 7}, &sessionA));
    EXPECT_EQ(registry.displayIDs(&sessionA), (std::set<uint32_t>{11}));

    // Records are per display object: the same ID twice is two records.
    registry.registerDisplay(&displayC, 11, {102, 20309}, &sessionA);
    // Id 11 survives this removal through displayC's record, while the identity {100, 20307} is
    // released with displayA.
    registry.remove(&displayA);
    EXPECT_EQ(registry.displayIDs(&sessionA), (std::set<uint32_t>{11}));
    registry.remove(&displayC);
    EXPECT_EQ(registry.allDisplayIDs(), (std::set<uint32_t>{12, 13}));
    EXPECT_FALSE(registry.isIdentityHeldByOther({100, 20307}, &sessionB));
}

}  // namespace
}  // namespace velkora
