// The switch of automatic remote access: off forgets the addresses the role's peers shared at once, on
// again brings none back, and each role's switch writes its own setting.
#include <gtest/gtest.h>

#include "PageReading.h"
#include "discovery/AutomaticRemoteEndpointStore.h"
#include "settings/AutomaticRemoteAccessToggle.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {
namespace {

// Fires the toggle's callback as the page would and reads the effect back from endpoint stores and
// raw setting keys, all over one in-memory defaults object. The boolean given to a store or to the
// section picks the role whose keys it uses. A change is checked on a newly built section, since
// the row already in hand was made from the earlier state.
const auto kWhen = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

TEST(AutomaticRemoteAccessToggle, SwitchingOffForgetsTheRoleSharedAddressesAtOnce) {
    MemoryDefaults defaults;
    AutomaticRemoteEndpointStore sender(defaults, false), receiver(defaults, true);
    sender.record("D", "key", {}, {"100.64.0.2"}, "Android", kWhen);
    receiver.record("S", "key", {}, {"100.64.0.3"}, std::nullopt, kWhen);

    SettingsPage page{"Remote Access", {automaticRemoteAccessToggle(defaults, false, AutomaticRemoteAccessPeers::devices)}};
    const SettingsRow* toggle = pageRow(page, "Share Tailscale Addresses with Paired Devices");
    ASSERT_TRUE(toggle && toggle->kind == SettingsRow::Kind::toggle && toggle->toggled);
    EXPECT_TRUE(toggle->on);
    ASSERT_EQ(page.sections[0].rows.size(), 2u);
    EXPECT_EQ(page.sections[0].rows[1].kind, SettingsRow::Kind::caption);

    toggle->toggled(false);
    EXPECT_TRUE(sender.load().empty());
    // The key itself is gone, not just left holding an empty list.
    EXPECT_FALSE(defaults.contains("automaticRemoteEndpoints.v1"));
    EXPECT_EQ(receiver.load().size(), 1u) << "the other role's addresses stay";
    // The temporary page lives until the end of this expression, long enough for the row pointer
    // taken from it.
    EXPECT_FALSE(pageRow(SettingsPage{"", {automaticRemoteAccessToggle(defaults, false, AutomaticRemoteAccessPeers::devices)}},
                         "Share Tailscale Addresses with Paired Devices")->on);

    toggle->toggled(true);
    EXPECT_TRUE(sender.isEnabled());
    EXPECT_TRUE(sender.load().empty()) << "they come back with the peers' next reports only";
}

TEST(AutomaticRemoteAccessToggle, TheReceiverSwitchWritesItsOwnSettingOnlyForASeparateRole) {
    // Run with false, the computers' switch writes the shared key automaticRemoteAccess.enabled;
    // with true it writes the receiver's own. Exactly one of the two keys exists after each run.
    for (bool separate : {false, true}) {
        MemoryDefaults defaults;
        int changes = 0;
        auto section = automaticRemoteAccessToggle(defaults, separate, AutomaticRemoteAccessPeers::computers, [&] { ++changes; });
        SettingsPage page{"", {section}};
        const SettingsRow* toggle = pageRow(page, "Share Tailscale Addresses with Paired Computers");
        ASSERT_TRUE(toggle);
        toggle->toggled(false);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(defaults.contains("receiver.automaticRemoteAccess.enabled"), separate);
        EXPECT_EQ(defaults.contains("automaticRemoteAccess.enabled"), !separate);
    }
}

}  // namespace
}  // namespace velkora::testing
