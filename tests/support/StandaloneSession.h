#pragma once
// The pieces of a sender session that stands alone (no clock, no main actor, no network) for fuzzers and
// benchmarks that drive its control path: a queue drained by hand, a link that accepts every send, empty
// defaults, and the steps that admit the session with a device hello and its input grant.
#include <deque>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "foundation/UserDefaults.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/session/SenderSession.h"
#include "support/DeviceAdmission.h"
#include "support/FakeSenderPlatform.h"
#include "support/StillScheduler.h"

namespace velkora::testing {

class DroppingExecutor final : public Executor {
public:
    void post(Task) override {}
};

class NoDefaults final : public UserDefaults {
public:
    std::optional<nlohmann::json> value(const std::string&) const override { return std::nullopt; }
    void set(const std::string&, const nlohmann::json&) override {}
    void remove(const std::string&) override {}
    std::vector<std::string> keys() const override { return {}; }
};

class AcceptingLink final : public SenderTransportLink {
public:
    bool send(TransportChannel, std::string, SendCompletion) override { return true; }
    bool connectionReady() const override { return true; }
};

// Counts the events so the optimiser keeps the calls.
class CountingSink final : public SyntheticEventSink {
public:
    void movePointer(ScreenPoint) override { ++events; }
    void button(MouseButton, bool) override { ++events; }
    void key(uint32_t, bool) override { ++events; }
    void typeCharacter(char32_t) override { ++events; }
    void scroll(int32_t, int32_t) override { ++events; }
    void wheel(int32_t, int32_t) override { ++events; }
    void pen(PenAction, ScreenPoint, const TabletReading&) override { ++events; }
    void penProximity(bool, ScreenPoint) override { ++events; }
    void releaseAll() override { ++events; }
    uint64_t events = 0;
};

class OneMonitor final : public PointerScreen {
public:
    std::optional<ScreenPoint> pointer() override { return ScreenPoint{10, 10}; }
    std::vector<ScreenMonitor> monitors() override { return {{1, {0, 0, 1920, 1080}}}; }
    std::map<uint32_t, std::string> monitorNames() override { return {{1, "Monitor"}}; }
};

// The paired device "device-1" (dialled by `s`) is admitted on connection 1 with a hello of `pv` that shows
// workspaces and is granted input; the capture runs. On the session's queue.
inline void admitWithInput(SenderSession& s, int64_t pv = 23) {
    admitDevice(s, 1, deviceHello(pv, {{"ws", 1}}));
    grantDeviceInput(s);
    s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
}

// An admitted session with input on an unlocked computer, whose injector posts to `sink` over `screen`'s
// monitor `display`. Installs its own main actor, which drops what is posted to it.
class StandaloneSession {
public:
    // `adaptive`: the session's adaptive streaming, when it has one.
    StandaloneSession(std::shared_ptr<SyntheticEventSink> sink, std::shared_ptr<PointerScreen> screen, uint32_t display,
                      std::shared_ptr<AdaptiveStreamingCoordinator> adaptive = nullptr) {
        MainActor::install(&mainActor_);
        SenderSessionEnvironment environment;
        environment.adaptive = adaptive;
        environment.adaptiveCoordinator = std::move(adaptive);
        environment.queue = queue_;
        environment.transport = std::make_shared<AcceptingLink>();
        environment.privacyGate = &gate_;
        environment.defaults = &defaults_;
        environment.console = &console_;
        environment.log = [](std::string_view) {};
        auto platform = std::make_shared<FakeSenderPlatform>();
        platform->services.pointerScreen = screen;
        platform->services.inputInjectors = [sink, screen](InputInjectorBinding binding) {
            return std::make_shared<DeviceInputInjector>(binding, sink, screen, nullptr);
        };
        environment.platform = platform;
        SenderSettings settings;
        device_.dialledBy(settings, environment);
        sender_ = SenderSession::create(std::move(settings), std::move(environment));
        sender_->postThroughSelfBox([display](SenderSession& s) {
            s.setInputInjector(s.makeInputInjector(display));
            admitWithInput(s);
        });
        queue_->drain();
    }
    ~StandaloneSession() {
        sender_.reset();
        MainActor::install(nullptr);
    }
    // Hands one control payload to the session's dispatcher and runs what it queued.
    void deliver(const std::string& payload) {
        sender_->postThroughSelfBox([&payload](SenderSession& s) { s.handleControlMessage(payload); });
        queue_->drain();
    }
    // Runs `step` on the session's queue, and what it queued.
    void onQueue(const std::function<void()>& step) {
        sender_->postThroughSelfBox([&step](SenderSession&) { step(); });
        queue_->drain();
    }

private:
    DroppingExecutor mainActor_;
    PrivacyGate gate_{ScreenPrivacy::unlocked};
    LoginSessionConsole console_{true};
    NoDefaults defaults_;
    PairedDevice device_;
    std::shared_ptr<StillScheduler> queue_ = std::make_shared<StillScheduler>();
    std::shared_ptr<SenderSession> sender_;
};

}  // namespace velkora::testing
