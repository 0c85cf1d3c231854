// The wake-on setting of a network card as its driver reports it.
#include <linux/ethtool.h>

#include <gtest/gtest.h>

#include "platform/network/WakeOnLanSetting.h"

namespace velkora {
namespace {

TEST(WakeOnLanSetting, OnlyMagicPacketWakeCounts) {
    using S = WakeForNetworkAccessStatus;
    // WAKE_PHY switched on reads as disabled if the card could do magic packets, but as unknown if
    // it could not: without that support there is no setting to report.
    const struct {
        uint32_t supported, enabled;
        S expected;
    } rows[] = {
        {WAKE_MAGIC | WAKE_PHY, WAKE_MAGIC, S::enabled},
        {WAKE_MAGIC | WAKE_PHY, WAKE_PHY, S::disabled},
        {WAKE_MAGIC, 0, S::disabled},
        {WAKE_PHY | WAKE_UCAST, WAKE_PHY, S::unknown},
        {0, 0, S::unknown},
    };
    for (const auto& row : rows)
        EXPECT_EQ(wakeForNetworkAccessFrom(row.supported, row.enabled), row.expected) << row.supported << "/" << row.enabled;
}

TEST(WakeOnLanSetting, ACardWithoutADriverAnswerOrNoCardAtAllIsUnknown) {
    // The last name is longer than the 15 characters Linux allows for an interface, and must still
    // give a plain answer.
    for (const char* name : {"lo", "no-such-card0", "", "a-name-far-too-long-for-any-card"})
        EXPECT_EQ(readWakeForNetworkAccess(name), WakeForNetworkAccessStatus::unknown) << name;
}

}  // namespace
}  // namespace velkora
