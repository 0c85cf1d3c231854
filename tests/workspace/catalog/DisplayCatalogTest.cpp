// This computer's monitors as the catalog lists them and sends them.
#include <gtest/gtest.h>

#include "workspace/catalog/DisplayCatalog.h"

namespace velkora {
namespace {

// The same rectangle serves as `pixels` and `bounds`, and the persistent ID is derived from the
// number, so `monitor(2, ...)` carries "UUID-2" and a later check can tell whose UUID an entry
// kept.
MonitorDescription monitor(uint32_t id, PixelRect bounds, bool primary = false, std::string name = "Monitor") {
    MonitorDescription m;
    m.displayID = id;
    m.name = std::move(name);
    m.primary = primary;
    m.pixels = bounds;
    m.bounds = bounds;
    m.persistentID = "UUID-" + std::to_string(id);
    return m;
}

TEST(DisplayCatalog, PrimaryFirstThenByIDWithWhatTheProgramMadeMarked) {
    ShareableContentSnapshot content;
    // The primary is 5, neither first in the list nor lowest by number, so the order 5, 2, 7, 9
    // needs both rules: primary first, then ascending ID. Monitor 7 has exactly the bounds of 5,
    // which makes it a mirror.
    content.displays = {monitor(9, {3360, 0, 800, 600}), monitor(5, {0, 0, 1440, 900}, true), monitor(2, {1440, 0, 1920, 1080}),
                        monitor(7, {0, 0, 1440, 900})};
    content.displayDetails[5] = {"Studio Display", 59.94};
    // 7 is in the first set only and 9 is in both, which separates `isDrox` from `isOwn` below.
    const auto entries = makeDisplayEntries(content, {9, 7}, {9});
    std::vector<uint32_t> order;
    for (const auto& entry : entries) order.push_back(entry.displayID);
    EXPECT_EQ(order, (std::vector<uint32_t>{5, 2, 7, 9}));
    EXPECT_TRUE(entries[0].isMain);
    EXPECT_EQ(entries[0].name, "Studio Display");
    // 59.94 is rounded to a whole 60. Monitor 2 has no entry in `displayDetails`, so it keeps its
    // listed name and a rate of 0.
    EXPECT_EQ(entries[0].refreshHz, 60);
    EXPECT_EQ(entries[1].name, "Monitor");
    EXPECT_EQ(entries[1].refreshHz, 0);
    EXPECT_EQ(entries[1].displayUUID, "UUID-2");
    // 7 scans out what 5 does; it is the program's, not the session's: no UUID.
    EXPECT_EQ(entries[2].mirrorOf, 5u);
    EXPECT_TRUE(entries[2].isDrox);
    EXPECT_FALSE(entries[2].isOwn);
    EXPECT_EQ(entries[2].displayUUID, std::nullopt);
    EXPECT_TRUE(entries[3].isOwn && entries[3].isDrox && entries[3].isVirtual);
    EXPECT_EQ(entries[3].displayUUID, "UUID-9");
    EXPECT_EQ(entries[3].mirrorOf, std::nullopt);

    EXPECT_TRUE(makeDisplayEntries(ShareableContentSnapshot{}, {}, {}).empty());
}

TEST(DisplayCatalog, WireObjectRoundsHalvesAwayAndCutsLongNames) {
    DisplayCatalogEntry entry;
    entry.displayID = 3;
    entry.name = std::string(100, 'n');
    // Halves go away from zero in both directions: 1439.5 becomes 1440 and -0.5 becomes -1, while
    // 900.4 drops to 900.
    entry.frame = {-0.5, 0, 1439.5, 900.4};
    entry.isMain = true;
    entry.scale = 1.0;
    const auto object = displayWireObject(entry);
    EXPECT_EQ(object["w"], 1440);
    EXPECT_EQ(object["h"], 900);
    EXPECT_EQ(object["x"], -1);
    EXPECT_EQ(object["name"].get<std::string>().size(), 80u);
    EXPECT_FALSE(object.contains("hz"));
    EXPECT_FALSE(object.contains("uuid"));
    EXPECT_FALSE(object.contains("mirrorOf"));
    entry.refreshHz = 60;
    entry.displayUUID = "U";
    entry.mirrorOf = 4;
    // Comparing the dumped text fixes the order of the keys as well as their values.
    EXPECT_EQ(displayWireObject(entry).dump(),
              R"({"id":3,"name":")" + std::string(80, 'n') +
                  R"(","w":1440,"h":900,"main":true,"virtual":false,"x":-1,"y":0,"drox":false,"own":false,"scale":1.0,"hz":60,"mirrorOf":4,"uuid":"U"})");
}

}  // namespace
}  // namespace velkora
