// The screen's power state on a private Xvfb, whose screen has no power saving (the server offers no
// DPMS): it never reads dark, and the wake still restarts the idle count and succeeds.
#include <gtest/gtest.h>

#include "platform/linux/x11/displays/DpmsDisplayPower.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

TEST(DpmsDisplayPower, AScreenWithoutPowerSavingIsNeverDarkAndTheWakeSucceeds) {
    TempHome home;
    auto server = TestXServer::xvfb(320, 240);
    ASSERT_FALSE(server.display().empty());
    auto power = DpmsDisplayPower::open(server.display());
    ASSERT_TRUE(power) << power.error().message;
    EXPECT_FALSE((*power)->displaysAsleep());
    EXPECT_EQ((*power)->promoteInteractiveWake(), 0);
    EXPECT_FALSE((*power)->displaysAsleep());

    server.stop();
    EXPECT_FALSE((*power)->displaysAsleep()) << "a lost server reads awake";
    EXPECT_NE((*power)->promoteInteractiveWake(), 0) << "a lost server cannot be lit";
}

}  // namespace
}  // namespace velkora::testing
