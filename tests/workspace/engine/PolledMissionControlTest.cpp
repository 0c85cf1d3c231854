#include "workspace/engine/session/PolledMissionControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using testing::ManualScheduler;
using namespace std::chrono_literals;

struct MonitorRig {
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    bool showing = false;
    int looks = 0;
    std::vector<std::string> lines;
    std::shared_ptr<PolledMissionControl> monitor = PolledMissionControl::create(
        queue,
        [this] {
            ++looks;
            return showing;
        },
        [this](std::string_view line) { lines.emplace_back(line); });
};

// Registering while the overview shows answers the old state (closed), and the first poll, at once,
// tells every listener; later polls tell only changes, each logged once.
TEST(PolledMissionControl, ListenersHearChangesFromTheFirstPollOn) {
    MonitorRig rig;
    rig.showing = true;
    std::vector<bool> first, second;
    bool openNow = true;
    auto a = rig.monitor->addWatcher([&](bool open) { first.push_back(open); }, openNow);
    EXPECT_FALSE(openNow);
    EXPECT_EQ(rig.looks, 0) << "no look on the caller's thread";
    auto b = rig.monitor->addWatcher([&](bool open) { second.push_back(open); }, openNow);
    rig.queue->drain();
    EXPECT_EQ(rig.looks, 1) << "one run of polls for both listeners";
    EXPECT_EQ(first, std::vector<bool>{true});
    EXPECT_EQ(second, std::vector<bool>{true});
    EXPECT_TRUE(rig.monitor->isOpen());
    rig.monitor->addWatcher([](bool) {}, openNow);
    EXPECT_TRUE(openNow) << "a later listener hears the state as it stands";

    rig.queue->advance(PolledMissionControl::kPollInterval * 3);
    EXPECT_EQ(rig.looks, 4);
    EXPECT_EQ(first.size(), 1u) << "an unchanged state tells nobody";
    rig.showing = false;
    rig.queue->advance(PolledMissionControl::kPollInterval);
    EXPECT_EQ(first, (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.lines, (std::vector<std::string>{"missionControl: open \u2014 window captures pause until it closes",
                                                   "missionControl: closed"}));
}

// The last listener going stops the polls and resets the state to closed without telling anyone; a
// listener that goes hears nothing more while others stay.
TEST(PolledMissionControl, TheLastListenerGoingStopsThePollsAndForgetsTheState) {
    MonitorRig rig;
    rig.showing = true;
    int toldA = 0, toldB = 0;
    bool openNow = false;
    auto a = rig.monitor->addWatcher([&](bool) { ++toldA; }, openNow);
    auto b = rig.monitor->addWatcher([&](bool) { ++toldB; }, openNow);
    rig.queue->drain();
    ASSERT_TRUE(rig.monitor->isOpen());
    rig.monitor->removeWatcher(a);
    rig.showing = false;
    rig.queue->advance(PolledMissionControl::kPollInterval);
    EXPECT_EQ(toldA, 1);
    EXPECT_EQ(toldB, 2);
    rig.showing = true;
    rig.queue->advance(PolledMissionControl::kPollInterval);
    ASSERT_EQ(toldB, 3);

    rig.monitor->removeWatcher(b);
    EXPECT_FALSE(rig.monitor->isOpen());
    const int looks = rig.looks;
    rig.queue->advance(PolledMissionControl::kPollInterval * 4);
    EXPECT_EQ(rig.looks, looks) << "nobody listens: no polls";
    EXPECT_EQ(toldB, 3) << "the reset is told to nobody";
    rig.monitor->removeWatcher(b);  // a watch given back twice changes nothing

    int toldC = 0;
    auto c = rig.monitor->addWatcher([&](bool open) { toldC += open; }, openNow);
    EXPECT_FALSE(openNow) << "a new registration starts from closed";
    rig.queue->drain();
    EXPECT_EQ(toldC, 1);
}

// A desktop with no overview gives no detector: a listener hears it closed and nothing is ever scheduled.
TEST(PolledMissionControl, WithoutADetectorNothingPolls) {
    auto queue = std::make_shared<ManualScheduler>();
    auto monitor = PolledMissionControl::create(queue, nullptr, nullptr);
    bool openNow = true;
    int told = 0;
    auto watch = monitor->addWatcher([&](bool) { ++told; }, openNow);
    EXPECT_FALSE(openNow);
    EXPECT_EQ(queue->pending(), 0u);
    queue->advance(10s);
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(monitor->isOpen());
    monitor->removeWatcher(watch);
}

}  // namespace
}  // namespace velkora
