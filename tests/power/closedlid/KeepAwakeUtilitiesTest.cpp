// Other programs that keep this computer awake, read from a stand-in logind's list of inhibitors on a
// private system bus: each holder of a block-mode sleep or idle inhibitor is named once, while this
// program's own holds and holds that only delay are not; turning sleep back on asks first while one runs.
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/lock/ScreenLocker.h"
#include "platform/linux/logind/LogindSleepInhibitors.h"
#include "power/ClosedLid.h"
#include "support/InhibitingLogind.h"
#include "support/PrivateBus.h"
#include "support/ScriptedSleepSetting.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

class KeepAwakeUtilities : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.up()) << "dbus-daemon did not start"; }

    TempHome home;
    PrivateBus bus{home.path(), PrivateBus::Type::system};
    SystemBusAddress systemBus{bus};
    std::optional<InhibitingLogind> logind{std::in_place, bus};
    const uint32_t self = static_cast<uint32_t>(getpid());
    const uint32_t other = self + 1, another = self + 2;
};

TEST_F(KeepAwakeUtilities, NameOtherProgramsThatBlockSleepOrIdle) {
    // This program's own hold, taken the way the streaming and wake holds take theirs; logind lists it
    // with this process's pid.
    auto own = LogindSleepInhibitors(bus.address()).hold(SleepInhibitors::What::idle, "Velkora Streaming to a device");
    ASSERT_TRUE(own);
    {
        std::lock_guard guard(logind->lock);
        ASSERT_EQ(logind->holds.size(), 1u);
        EXPECT_EQ(logind->holds[0].pid, self);
    }

    struct Case {
        const char* name;
        std::vector<LogindInhibitor> others;
        std::vector<std::string> named;
    };
    const std::vector<Case> cases = {
        {"only this program holds", {}, {}},
        {"a sleep block", {{"sleep", "Caffeine", "Keeping awake", "block", 1000, other}}, {"Caffeine"}},
        {"an idle block", {{"idle", "Caffeine", "Keeping awake", "block", 1000, other}}, {"Caffeine"}},
        {"a block of several kinds", {{"shutdown:sleep", "Caffeine", "Keeping awake", "block", 1000, other}}, {"Caffeine"}},
        {"a sleep delay", {{"sleep", "Caffeine", "Saving state first", "delay", 1000, other}}, {}},
        {"an idle delay", {{"idle", "Caffeine", "Saving state first", "delay", 1000, other}}, {}},
        {"blocks of neither sleep nor idle",
         {{"shutdown", "Caffeine", "Keeping awake", "block", 1000, other},
          {"handle-lid-switch", "Caffeine", "Keeping awake", "block", 1000, other}},
         {}},
        {"this program's pid under another name", {{"sleep", "Caffeine", "Keeping awake", "block", 1000, self}}, {}},
        {"a holder without a name", {{"sleep", "", "Keeping awake", "block", 1000, other}}, {}},
        {"each program once, in logind's order",
         {{"idle", "Caffeine", "Keeping awake", "block", 1000, other},
          {"sleep", "Amphetamine", "Keeping awake", "block", 1000, another},
          {"sleep", "Caffeine", "Keeping awake", "block", 1000, other}},
         {"Caffeine", "Amphetamine"}},
    };
    for (const auto& c : cases) {
        logind->setOthersHolding(c.others);
        EXPECT_EQ(platform::runningKeepAwakeUtilities(), c.named) << c.name;
    }

    // Without logind on the bus there is nobody to name.
    logind->setOthersHolding({{"sleep", "Caffeine", "Keeping awake", "block", 1000, other}});
    logind.reset();
    EXPECT_EQ(platform::runningKeepAwakeUtilities(), std::vector<std::string>{});
}

TEST_F(KeepAwakeUtilities, RestoringSleepAsksFirstWhileAnotherProgramBlocksIt) {
    logind->setOthersHolding({{"sleep", "Caffeine", "Keeping awake", "block", 1000, other}});
    ClosedLidStandIn standIn;
    ClosedLidAvailabilityModel model(standIn.parts(platform::runningKeepAwakeUtilities));
    standIn.ownSleepOff();

    model.restoreSleep(false);
    EXPECT_EQ(standIn.setting->prompts, std::vector<bool>{}) << "no administrator prompt";
    EXPECT_EQ(model.state(), ClosedLidState::onByDROX);
    EXPECT_EQ(model.notice(), (ClosedLidNotice{ClosedLidNotice::Kind::confirmRestoreWithUtilities,
                                               "Caffeine is running. This setting is shared by every app, so turning sleep back "
                                               "on may also undo sleep prevention that it set."}));

    // Once it has stopped, sleep goes back on.
    logind->setOthersHolding({});
    model.restoreSleep(false);
    EXPECT_EQ(standIn.setting->prompts, std::vector<bool>{false});
    EXPECT_EQ(model.state(), ClosedLidState::off);
    EXPECT_EQ(model.notice(), std::nullopt);
}

}  // namespace
}  // namespace velkora::testing
