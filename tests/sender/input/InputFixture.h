#pragma once
// A sender session on a manual queue with a fake transport, its own lock state and console record, and
// a recording input injector; helpers admit the session, grant input and read what the device was told.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "input/DeviceInputInjector.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/session/SenderSession.h"
#include "sender/session/FakeTransportLink.h"
#include "support/DeviceAdmission.h"
#include "support/FakePointerScreen.h"
#include "support/FakeSenderPlatform.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/RecordingEventSink.h"

namespace velkora::testing {

// What the session bound its injector to, and the events that injector posted.
struct RecordingInjector {
    std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
    std::shared_ptr<FakePointerScreen> screen = std::make_shared<FakePointerScreen>();
    int& releases = sink->releases;  // times the session let go of everything
    PrivacyGate* privacyGate = nullptr;
    std::shared_ptr<LockScreenInputGate> lockScreenGate;
    LockBox<bool>* grant = nullptr;
    uint32_t display = 0;
    std::shared_ptr<DeviceInputInjector> made;
};

struct InputFixture : ::testing::Test {
    InputFixture() { MainActor::install(&mainActor); }
    ~InputFixture() override { MainActor::install(nullptr); }

    // The fixture's queue, transport, lock state, defaults, console and pointer, and a recording injector.
    SenderSessionEnvironment fixtureEnvironment() {
        SenderSessionEnvironment environment;
        environment.queue = queue;
        environment.transport = transport;
        environment.privacyGate = &gate;
        environment.defaults = &defaults;
        environment.console = &console;
        platform = std::make_shared<FakeSenderPlatform>();
        platform->services.pointerScreen = injector->screen;
        platform->services.inputInjectors = [this](InputInjectorBinding binding) {
            injector->display = binding.display;
            injector->grant = binding.grant;
            injector->privacyGate = binding.privacyGate;
            injector->lockScreenGate = binding.lockScreenGate;
            injector->made = std::make_shared<DeviceInputInjector>(binding, injector->sink, injector->screen, nullptr);
            return injector->made;
        };
        environment.platform = platform;
        return environment;
    }

    std::shared_ptr<SenderSession> makeSender(CaptureMode mode = CaptureMode::mirror,
                                              std::function<void(SenderSessionEnvironment&)> adjust = {}) {
        SenderSettings settings;
        settings.endpointName = "Tablet";
        settings.mode = mode;
        SenderSessionEnvironment environment = fixtureEnvironment();
        if (adjust) adjust(environment);
        device.dialledBy(settings, environment);
        auto sender = SenderSession::create(std::move(settings), std::move(environment));
        onQueue(*sender, [](SenderSession& s) { s.setInputInjector(s.makeInputInjector(1)); });
        return sender;
    }

    void onQueue(SenderSession& sender, std::function<void(SenderSession&)> body) {
        sender.postThroughSelfBox(std::move(body));
        queue->drain();
    }

    // Runs `body` on the queue and returns what the log printed meanwhile.
    std::string logOf(SenderSession& sender, std::function<void(SenderSession&)> body) {
        ::testing::internal::CaptureStdout();
        onQueue(sender, std::move(body));
        return ::testing::internal::GetCapturedStdout();
    }

    // The paired device says hello with `pv` (and `fields`) on connection `generation` and is admitted (on
    // the queue); what the admission told the device, and the injector's let-go of nothing held on the new
    // connection, are forgotten.
    void admit(SenderSession& s, uint64_t generation = 1, int64_t pv = 15,
               nlohmann::json fields = nlohmann::json::object()) {
        admitDevice(s, generation, deviceHello(pv, std::move(fields)), device.id);
        forgetSent();
        injector->releases = 0;
    }
    // The device asks for input on the live connection and the owner allows it (on the queue).
    static void grant(SenderSession& s) { grantDeviceInput(s); }

    // A locked computer, an admitted session holding input, a permit for the lock screen, a live view.
    void liveView(SenderSession& s) {
        gate.set(ScreenPrivacy::locked);
        admit(s);
        grant(s);
        s.setLockScreenPermit(PeerInputRequestPolicy::ask, true, false);
        s.showLockScreen();
        ASSERT_TRUE(s.isLockScreenSessionLive());
    }

    std::vector<nlohmann::json> messages() const {
        std::vector<nlohmann::json> out;
        for (const auto& sent : transport->sent) out.push_back(nlohmann::json::parse(sent.payload));
        return out;
    }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& m : messages()) out.push_back(m.value("type", ""));
        return out;
    }
    std::vector<nlohmann::json> messagesOfType(std::string_view type) const {
        std::vector<nlohmann::json> out;
        for (const auto& m : messages())
            if (m.value("type", "") == type) out.push_back(m);
        return out;
    }
    void forgetSent() { transport->sent.clear(); }

    ManualExecutor mainActor;
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakeTransportLink> transport = std::make_shared<FakeTransportLink>();
    std::shared_ptr<RecordingInjector> injector = std::make_shared<RecordingInjector>();
    // The platform of the session made last: fresh for each, with the fixture's pointer and injector; an
    // `adjust` of makeSender sets more of its services.
    std::shared_ptr<FakeSenderPlatform> platform;
    PrivacyGate gate{ScreenPrivacy::unlocked};
    LoginSessionConsole console{true};
    MemoryDefaults defaults;
    PairedDevice device;  // what the sessions of `makeSender` dial
};

}  // namespace velkora::testing
