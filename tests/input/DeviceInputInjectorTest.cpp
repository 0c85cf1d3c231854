#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <memory>

#include "input/ArmedGrants.h"
#include "input/DeviceInputInjector.h"
#include "support/FakePointerScreen.h"
#include "support/MemoryDefaults.h"
#include "support/RecordingEventSink.h"

namespace velkora {
namespace {

using testing::FakePointerScreen;
using testing::MemoryDefaults;
using testing::RecordingEventSink;
using Events = std::vector<std::string>;

const LockScreenInputEvent kKeyA{LockScreenInputEvent::Key{4, {}}};

// One session's injector over a recording sink, with the state its gate reads.
struct InjectorRig {
    InjectorRig() {
        screen->setMonitors({{1, {0, 0, 1280, 800}}});
        grant.set(true);
    }
    DeviceInputInjector& injector() {
        if (!made) {
            InputInjectorBinding binding{1, &grant, &gate, lockScreen, &console, &defaults};
            made = std::make_unique<DeviceInputInjector>(binding, sink, screen, [this] { return ownerCheck; }, DoubleClickLimits{},
                                                         SystemClock::shared(), grants);
        }
        return *made;
    }
    // Presses A on the desktop; true when it went out.
    bool pressA(InputEpisode episode = {}) {
        bool allowed = false;
        injector().withEpisode(episode, [&] {
            allowed = injector().checkInputAllowed(kKeyA);
            if (allowed) injector().keyboard().keyDown(KEY_A, {}, false, false);
        });
        return allowed;
    }

    std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
    std::shared_ptr<FakePointerScreen> screen = std::make_shared<FakePointerScreen>();
    LockBox<bool> grant{false};
    PrivacyGate gate{ScreenPrivacy::unlocked};
    std::shared_ptr<LockScreenInputGate> lockScreen = std::make_shared<LockScreenInputGate>();
    LoginSessionConsole console{true};
    MemoryDefaults defaults;
    bool ownerCheck = false;
    ArmedGrants grants;
    std::unique_ptr<DeviceInputInjector> made;
};

struct DeviceInputInjectorTest : ::testing::Test, InjectorRig {};

TEST_F(DeviceInputInjectorTest, EachMissingPermissionRefusesAndLetsGoOfHeldKeys) {
    struct Row {
        const char* name;
        std::function<void(InjectorRig&)> withdraw;
    };
    const Row rows[] = {
        {"allowInput stored false", [](auto& t) { t.defaults.set("allowInput", false); }},
        {"grant withdrawn", [](auto& t) { t.grant.set(false); }},
        {"login session switched out", [](auto& t) { t.console.set(false); }},
        {"locked without a lock-screen view", [](auto& t) { t.gate.set(ScreenPrivacy::locked); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        InjectorRig t;
        ASSERT_TRUE(t.pressA());
        t.sink->take();
        row.withdraw(t);
        EXPECT_FALSE(t.pressA());
        EXPECT_EQ(t.sink->take(), (Events{"key 30 up", "releaseAll"}));
    }
}

TEST_F(DeviceInputInjectorTest, AllowInputUnsetCountsAsOn) {
    EXPECT_TRUE(pressA());
    EXPECT_EQ(sink->take(), (Events{"key 30 down"}));
}

TEST_F(DeviceInputInjectorTest, InputForAnotherScreenIsDroppedWithoutReleasing) {
    ASSERT_TRUE(pressA());
    sink->take();
    EXPECT_FALSE(pressA(InputEpisode{3}));  // meant for a lock-screen view while unlocked
    EXPECT_TRUE(sink->take().empty());

    gate.set(ScreenPrivacy::locked);
    lockScreen->setLive(4);
    EXPECT_FALSE(pressA(InputEpisode{3}));  // view 3 while view 4 is shown: the desktop key goes up
    EXPECT_EQ(sink->take(), (Events{"key 30 up", "releaseAll"}));
    EXPECT_TRUE(pressA(InputEpisode{4}));
}

TEST_F(DeviceInputInjectorTest, ReleasesPassWhileInputIsOffButNotAcrossALock) {
    ASSERT_TRUE(pressA());
    defaults.set("allowInput", false);
    injector().withEpisode({}, [&] { EXPECT_TRUE(injector().heldInputStillValid()); });

    defaults.set("allowInput", true);
    gate.set(ScreenPrivacy::locked);
    sink->take();
    injector().withEpisode({}, [&] { EXPECT_FALSE(injector().heldInputStillValid()); });
    EXPECT_EQ(sink->take(), (Events{"key 30 up", "releaseAll"}));
}

TEST_F(DeviceInputInjectorTest, TheOwnerCheckStopsPressesButNotTheirRelease) {
    ASSERT_TRUE(pressA());
    ownerCheck = true;
    sink->take();
    injector().withEpisode({}, [&] {
        ASSERT_TRUE(injector().checkInputAllowed(kKeyA));
        injector().keyboard().pressKey(KEY_B, {}, false);
        injector().keyboard().keyUp(KEY_A, {}, false);
    });
    EXPECT_EQ(sink->take(), (Events{"key 30 up"}));
}

// From the moment one of the owner's grant buttons is shown (the windows report to the record), armed
// or not, the device's move, click and Return go no further than the injector, whatever the desktop; its
// key A still does.
TEST_F(DeviceInputInjectorTest, AShownGrantHoldsTheDevicesPressesAndMovesBack) {
    ASSERT_TRUE(pressA());
    sink->take();
    int grant = 0;
    grants.setShown(&grant, true);
    injector().withEpisode({}, [&] {
        ASSERT_TRUE(injector().checkInputAllowed(kKeyA));
        injector().keyboard().keyUp(KEY_A, {}, false);
        injector().pointer().moveTo(0.5, 0.5);
        injector().pointer().pressButton(MouseButton::left, true);
        injector().pointer().releaseButton(MouseButton::left);
        injector().keyboard().pressKey(KEY_ENTER, {}, false);
        injector().keyboard().keyUp(KEY_ENTER, {}, false);
    });
    EXPECT_EQ(sink->take(), (Events{"key 30 up"}));
}

}  // namespace
}  // namespace velkora
