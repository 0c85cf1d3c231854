// The receiver's switch that lets paired computers connect without asking, as admission reads it: its
// key and its value while none is stored depend on whether the receiver role keeps settings of its own.
#include <gtest/gtest.h>

#include "settings/ReceiverDevicesPage.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {
namespace {

TEST(ReceiverDevicesPage, AutomaticAllowReadsAndWritesTheRolesOwnKey) {
    struct Case {
        const char* name;
        bool separate;
        std::optional<bool> stored;  // under the role's key
        bool shown;
        const char* key;
    };
    const Case cases[] = {
        {"separate role, nothing stored", true, std::nullopt, false, "receiver.incomingSessionAutomaticallyAllow"},
        {"shared role, nothing stored", false, std::nullopt, true, "incomingSessionAutomaticallyAllow"},
        {"separate role, stored on", true, true, true, "receiver.incomingSessionAutomaticallyAllow"},
        {"shared role, stored off", false, false, false, "incomingSessionAutomaticallyAllow"},
    };
    for (const auto& c : cases) {
        MemoryDefaults defaults;
        if (c.stored) defaults.setBool(c.key, *c.stored);
        // The other role's key says the opposite: it is never read.
        defaults.setBool(c.separate ? "incomingSessionAutomaticallyAllow" : "receiver.incomingSessionAutomaticallyAllow", !c.shown);
        std::vector<bool> storedShared;
        int changes = 0;
        SettingsRow row = automaticallyAllowConnectionsRow(defaults, c.separate,
                                                           [&](bool on) { storedShared.push_back(on); }, [&] { ++changes; });
        EXPECT_EQ(row.title, "Automatically Allow Connections") << c.name;
        EXPECT_EQ(row.on, c.shown) << c.name;
        row.toggled(!c.shown);
        EXPECT_EQ(changes, 1) << c.name;
        if (c.separate) {
            EXPECT_EQ(defaults.boolean(c.key, c.shown), !c.shown) << c.name;
            EXPECT_TRUE(storedShared.empty()) << c.name << ": the sender role's setting is left alone";
        } else {
            EXPECT_EQ(storedShared, std::vector<bool>{!c.shown}) << c.name << ": the shared setting is stored where it is kept";
        }
    }
}

}  // namespace
}  // namespace velkora::testing
