#pragma once
// A streaming session whose capture restarts are scripted, with the Extend display it may hold on fake
// monitors, and what it reports to its owner and its log.
#include <string>
#include <vector>

#include "displays/virtual/VirtualDisplay.h"
#include "sender/media/MediaFixture.h"
#include "support/FakeDisplayConfiguration.h"
#include "support/FakeVirtualMonitors.h"
#include "support/ScriptedCaptureRestarts.h"
#include "support/TabletDisplayParameters.h"

namespace velkora::testing {

struct RestartFixture : MediaFixture {
    RestartFixture() {
        restarts = scripted;
        displays.add(1, {0, 0, 1920, 1080}, true);
    }
    // Calls left unanswered hold the work that waits on them, which holds the scripted restarts.
    ~RestartFixture() override {
        scripted->calls.clear();
        scripted->listingRequests.clear();
    }

    // A session of `mode` streaming 64x64 from a fresh stream, nothing reported yet.
    // The session reads the fake displays of the fixture.
    void startStreaming(CaptureMode mode, std::shared_ptr<AdaptiveRasterPlan> adaptive = nullptr) {
        SenderSettings settings = baseSettings;
        settings.mode = mode;
        settings.displaySerial = 42;
        displayConfiguration = std::shared_ptr<DisplayConfiguration>(std::shared_ptr<void>{}, &displays);
        adaptivePlan = std::move(adaptive);
        sender = makeStreamingSender(settings);
        stream = std::make_shared<FakeCaptureStream>();
        sender->statusSink().onStatus = [this](const std::string& text) { statuses.push_back(text); };
        sender->statusSink().onCaptureLifecycleChanged = [this](CaptureLifecyclePhase phase) { phases.push_back(phase); };
        onQueue(*sender, [&](SenderSession& s) {
            s.installCaptureStream(stream, DisplayCaptureSettings{60, false, 64, 64}, 64, 64);
            ASSERT_TRUE(s.createEncoder(64, 64, 60).ok());
            s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
        });
        mainActor.drain();
        phases.clear();
        transport->sent.clear();
    }
    // The Extend display the session holds, `wide` x `high` points within a reserve of 1024 points; with
    // `upkeep` its upkeep passes run on the session's queue.
    std::shared_ptr<VirtualDisplay> holdVirtualDisplay(int wide = 640, int high = 400, bool upkeep = false) {
        auto display = VirtualDisplay::create(tabletDisplayParameters(wide, high, 1024), sender.get(),
                                              {&monitors, &displays, &registry, upkeep ? queue : nullptr, {}});
        onQueue(*sender, [&](SenderSession& s) { s.setVirtualDisplay(display); });
        return display;
    }
    // The device holds input, the computer locks, and the lock screen is shown to the device.
    void showLockScreen() {
        onQueue(*sender, [](SenderSession& s) { grantDeviceInput(s); });
        gate.set(ScreenPrivacy::locked);
        onQueue(*sender, [](SenderSession& s) {
            s.setLockScreenPermit(PeerInputRequestPolicy::ask, true, false);
            s.showLockScreen();
        });
        ASSERT_TRUE(sender->isLockScreenSessionLive());
    }
    // Runs `step` on the session's queue with stdout captured; returns what was logged.
    std::string logged(std::function<void(SenderSession&)> step) {
        ::testing::internal::CaptureStdout();
        onQueue(*sender, std::move(step));
        mainActor.drain();
        return ::testing::internal::GetCapturedStdout();
    }

    // The displays outlive the session, which may hold one of them.
    FakeDisplayConfiguration displays;
    FakeVirtualMonitors monitors{&displays};
    VirtualDisplayRegistry registry;
    std::shared_ptr<ScriptedCaptureRestarts> scripted = std::make_shared<ScriptedCaptureRestarts>();
    SenderSettings baseSettings;  // what `startStreaming` starts from
    std::shared_ptr<SenderSession> sender;
    std::shared_ptr<FakeCaptureStream> stream;
    std::vector<std::string> statuses;
    std::vector<CaptureLifecyclePhase> phases;
};

}  // namespace velkora::testing
