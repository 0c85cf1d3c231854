#pragma once
// A sender session on a manually driven queue, with a fake transport, its own privacy gate and
// in-memory user defaults; the main actor is drained by the test.
#include <gtest/gtest.h>

#include <memory>

#include "FakeTransportLink.h"
#include "support/DeviceAdmission.h"
#include "support/FakeSenderPlatform.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/ScriptedCaptureRestarts.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/session/SenderSession.h"
#include "sender/capture/ShareableContent.h"

namespace velkora::testing {

struct SenderFixture : ::testing::Test {
    SenderFixture() { MainActor::install(&mainActor); }
    ~SenderFixture() override { MainActor::install(nullptr); }

    static SessionWorkspace::Services workspaceWithQueues() {
        SessionWorkspace::Services services;
        services.closeQueue = std::make_shared<SerialQueue>("test.window.close");
        services.frameQueue = std::make_shared<SerialQueue>("test.window.frame");
        services.menuQueue = std::make_shared<SerialQueue>("test.workspace.menus");
        services.backdropQueue = std::make_shared<SerialQueue>("test.workspace.backdrop");
        return services;
    }

    std::shared_ptr<SenderSession> makeSender(SenderSettings settings = {}) {
        SenderSessionEnvironment environment;
        environment.queue = queue;
        environment.transport = transport;
        environment.audioQueue = queue;  // the audio encoder's work runs as the test drains
        environment.privacyGate = &gate;
        environment.console = &console;
        environment.defaults = &defaults;
        environment.workspace = workspace;
        environment.log = log;
        environment.restarts = restarts;
        environment.adaptive = adaptivePlan;
        environment.adaptiveCoordinator = adaptiveCoordinator;
        environment.displayAwake = displayAwake;
        environment.windowBrowsers = windowBrowsers;
        environment.reshowTestPatternWindow = [this](uint32_t displayID) { testPatternsShown.push_back(displayID); };
        if (dialsPairedDevice) device.dialledBy(settings, environment);
        auto platform = std::make_shared<FakeSenderPlatform>();
        platform->services.screenCapture = screenCapture;
        platform->services.content = content;
        platform->services.displayPower = displayPower;
        platform->services.displayConfiguration = displayConfiguration;
        platform->services.permissions = permissions;
        platform->services.virtualDisplays = virtualDisplays;
        platform->services.audioApplications = audioApplications;
        platform->services.inputInjectors = inputInjectors;
        environment.platform = platform;
        auto sender = SenderSession::create(std::move(settings), std::move(environment));
        if (auto scripted = std::dynamic_pointer_cast<ScriptedCaptureRestarts>(restarts)) scripted->adopt(sender);
        return sender;
    }

    // Runs `body` on the sender's queue, as the session's own steps do.
    void onQueue(SenderSession& sender, std::function<void(SenderSession&)> body) {
        sender.postThroughSelfBox(std::move(body));
        queue->drain();
    }

    ManualExecutor mainActor;
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakeTransportLink> transport = std::make_shared<FakeTransportLink>();
    PrivacyGate gate{ScreenPrivacy::unlocked};
    LoginSessionConsole console{true};
    MemoryDefaults defaults;
    std::shared_ptr<ScreenCaptureService> screenCapture;  // none unless a test captures a display
    std::shared_ptr<ShareableContent> content;            // none unless a test lists what can be captured
    // How Window-mode engines are made; they act on this computer's windows on queues of their own.
    SessionWorkspace::Services workspace = workspaceWithQueues();
    std::shared_ptr<DisplayPower> displayPower;           // none: the screen never sleeps
    std::function<void(std::string_view)> log;            // none: the program's log
    std::shared_ptr<CaptureRestartPaths> restarts;        // none unless a test restarts a capture
    std::shared_ptr<DisplayConfiguration> displayConfiguration;
    std::shared_ptr<AdaptiveRasterPlan> adaptivePlan;
    std::shared_ptr<AdaptiveStreamingCoordinator> adaptiveCoordinator;  // none: the session streams as configured
    WindowBrowserFactory windowBrowsers;  // none: the session serves no window catalog
    CapturePermissions* permissions = nullptr;  // none: capture is not permitted
    std::shared_ptr<DisplayAwakeLedger> displayAwake;  // none: the session keeps no display awake
    VirtualDisplay::Services virtualDisplays;   // how a Window-mode device's extra display is made
    std::shared_ptr<AudioApplications> audioApplications;  // none: sound is never narrowed to programs
    DeviceInputInjectorFactory inputInjectors;             // none: the session posts no input
    std::vector<uint32_t> testPatternsShown;  // the displays the session put the test pattern on anew, on the main actor
    // With `dialsPairedDevice` the session dials `device` (unless its settings name a transport).
    bool dialsPairedDevice = false;
    PairedDevice device;
};

}  // namespace velkora::testing
