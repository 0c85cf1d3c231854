#include <gtest/gtest.h>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"
#include "support/SessionHostFakes.h"
#include "devices/controller/MenuBarQuickViewModel.h"
#include "devices/controller/SenderController.h"
#include "platform/lock/HostLockMonitor.h"
#include "receiver/role/ReceiverController.h"

namespace velkora::testing {
namespace {

class QuickViewModelTest : public ::testing::Test {
protected:
    QuickViewModelTest() {
        SenderController::Services services;
        services.connectToDevice = [this](const std::string& peer) { connects.push_back(peer); };
        controller = std::make_unique<SenderController>(defaults, host, receiver, main, services);
    }

    std::shared_ptr<DeviceSession> add(const std::string& id, CaptureLifecyclePhase phase, bool failed = false) {
        auto s = recordedSession(id, phase, calls, failed);
        controller->addSession(s);
        return s;
    }

    TempHome home;
    ManualScheduler main;
    MemoryDefaults defaults;
    QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    std::unique_ptr<SenderController> controller;
    std::vector<std::string> calls;
    std::vector<std::string> connects;
};

TEST_F(QuickViewModelTest, PauseButtonFollowsTheCapturePhase) {
    struct Case {
        CaptureLifecyclePhase phase;
        std::optional<std::string> title;
    } cases[] = {
        {CaptureLifecyclePhase::running, "Pause"},   {CaptureLifecyclePhase::recovering, "Pause"},
        {CaptureLifecyclePhase::paused, "Resume"},   {CaptureLifecyclePhase::pausing, std::nullopt},
        {CaptureLifecyclePhase::resuming, std::nullopt}, {CaptureLifecyclePhase::stopped, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) add(std::to_string(i), cases[i].phase);
    auto rows = quickViewDisplayRows(*controller);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].hasSession);
        EXPECT_EQ(rows[i].pauseButtonTitle, cases[i].title) << i;
    }
    EXPECT_EQ(rows[0].name, "Tablet 0");
    EXPECT_TRUE(rows[0].videoActive);
    EXPECT_FALSE(rows[0].allowInput);
}

TEST_F(QuickViewModelTest, ButtonsReachTheSessionOrTheController) {
    auto paused = add("a", CaptureLifecyclePhase::paused);
    auto running = add("b", CaptureLifecyclePhase::running);
    auto failed = add("c", CaptureLifecyclePhase::running, true);
    quickViewTogglePause(*controller, "a");
    quickViewTogglePause(*controller, "b");
    quickViewReconnect(*controller, "b");
    EXPECT_EQ(calls, (std::vector<std::string>{"resume", "pause", "reconnectManually"}));

    // A failed session is reconnected by the controller: removed, connected again.
    quickViewReconnect(*controller, "c");
    EXPECT_EQ(controller->session("c"), nullptr);
    EXPECT_EQ(connects, std::vector<std::string>{"peer-c"});

    quickViewDisconnect(*controller, "b");
    main.drain();
    // Said goodbye, then stopped as it is removed.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "disconnect");
    EXPECT_EQ(calls.back(), "stop");
    EXPECT_EQ(controller->session("b"), nullptr);
    EXPECT_TRUE(controller->autoReconnectSuppressed("peer-b"));
    // A user's reconnect lifts the suppression again.
    auto again = add("b2", CaptureLifecyclePhase::stopped, true);
    again->peerID = "peer-b";
    quickViewReconnect(*controller, "b2");
    EXPECT_FALSE(controller->autoReconnectSuppressed("peer-b"));

    const size_t before = calls.size();
    quickViewTogglePause(*controller, "missing");  // an id without a session does nothing
    EXPECT_EQ(calls.size(), before);
}

// Reads a lock state that cannot be had: no system bus, until `answers` is set.
struct BuslessPrivacy final : ScreenPrivacyReader {
    ScreenPrivacy current() override { return read().state; }
    ScreenPrivacyReading read() override {
        if (answers) return {ScreenPrivacy::unlocked, std::nullopt};
        return {ScreenPrivacy::unknown, LockStateGap::systemBus};
    }
    bool answers = false;
};

TEST(QuickViewLockState, AConnectedRowSaysThePictureIsHeldBackWhileTheLockStateCannotBeRead) {
    TempHome home;
    ManualScheduler main;
    MemoryDefaults defaults;
    QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    auto reader = std::make_shared<BuslessPrivacy>();
    PrivacyGate gate{ScreenPrivacy::unknown};
    SenderController::Services services;
    services.makeLockMonitor = [&](std::function<void(ScreenPrivacy)> onChange) {
        return std::make_unique<HostLockMonitor>(HostLockMonitor::Parts{reader, &gate, nullptr}, main, std::move(onChange));
    };
    SenderController controller(defaults, host, receiver, main, services);
    int changes = 0;
    controller.observeWillChange([&] { ++changes; });
    std::vector<std::string> calls;
    for (auto [id, phase] : {std::pair{"on", CaptureLifecyclePhase::running}, std::pair{"held", CaptureLifecyclePhase::paused}}) {
        auto s = std::make_shared<DeviceSession>();
        s->id = id;
        s->peerID = std::string("peer-") + id;
        s->mode = CaptureMode::mirror;
        s->capturePhase = phase;
        s->authenticated = s->invitationAdmitted = true;
        s->sender = std::make_shared<RecordingSender>(calls);
        controller.addSession(s);
    }
    auto rows = quickViewDisplayRows(controller);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].status, "Picture held back: this computer\u2019s lock state can\u2019t be read (no system bus)");
    EXPECT_EQ(rows[1].status, "Paused") << "only a streaming row is held back";

    // The login manager comes: the row streams again, and the view heard of the change.
    reader->answers = true;
    changes = 0;
    main.advance(HostLockMonitor::kPollInterval);
    EXPECT_EQ(gate.value(), ScreenPrivacy::unlocked);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(quickViewDisplayRows(controller)[0].status, "Mirroring");
}

}  // namespace
}  // namespace velkora::testing
