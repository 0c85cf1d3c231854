// Reading whether all sleep is off from a stand-in systemd on a private bus: all four sleep targets masked
// reads as off, none as on, anything between (or a target systemd cannot answer for) as not known.
#include <gtest/gtest.h>

#include "power/SleepTargets.h"
#include "support/StandInSystemd.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

TEST(SleepTargets, ReadsTheFourTargetsTogether) {
    TempHome home;
    PrivateBus bus(home.path() / "bus", PrivateBus::Type::system);
    ASSERT_TRUE(bus.up());
    StandInSystemd systemd(bus);
    struct Case {
        const char* name;
        std::vector<const char*> states;  // of the four targets, in order
        std::optional<bool> reads;
    };
    const std::vector<Case> cases = {
        {"all masked", {"masked", "masked", "masked", "masked"}, true},
        {"none masked", {"static", "static", "static", "static"}, false},
        {"one masked", {"static", "masked", "static", "static"}, std::nullopt},
        {"masked until the next boot", {"masked-runtime", "masked", "masked-runtime", "masked"}, true},
        {"three masked, one unknown to systemd", {"masked", "masked", "masked", nullptr}, std::nullopt},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard guard(systemd.lock);
            systemd.states.clear();
        }
        for (size_t i = 0; i < kSleepTargets.size(); ++i)
            if (c.states[i]) systemd.setUnitFileState(kSleepTargets[i], c.states[i]);
        EXPECT_EQ(SystemdSleepTargetsReader(bus.address()).readSleepDisabled(), c.reads) << c.name;
    }
}

TEST(SleepTargets, WithoutSystemdNothingIsKnown) {
    EXPECT_EQ(SystemdSleepTargetsReader("unix:path=/nonexistent/velkora-test-bus").readSleepDisabled(), std::nullopt);
}

}  // namespace
}  // namespace velkora::testing
