/*
 * Starts the application shell inside the test process and makes its effects visible in one
 * ordered event log. A test sets stored defaults and flags first, then calls launch(), which
 * builds the receiver, the privacy shield and the delegate, runs the launch handler and drains the
 * main scheduler. The sender controller is created later, when the delegate's factory closure is
 * first called. The closures capture the fixture itself, so flags such as trayAvailable are read
 * at the moment of the call, not when the objects are built.
 */
#pragma once
// The application's objects wired as the program wires them, around recording fakes, a manual main
// actor and a private data folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

#include "Fakes.h"
#include "app/AppDelegate.h"
#include "devices/controller/SenderController.h"
#include "power/PrivacyShield.h"
#include "receiver/role/ReceiverController.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/ScriptedSleepSetting.h"
#include "support/TempHome.h"

namespace velkora::testing {

class ShellFixture : public ::testing::Test {
protected:
    ShellFixture() {
        std::filesystem::create_directories(home / "data");
        // create_directories leaves the mode to the process umask, so owner-only access is set
        // explicitly.
        chmod((home / "data").c_str(), 0700);
    }

    // Builds the objects; tests arrange defaults and hooks first.
    void build() {
        receiver = std::make_unique<ReceiverController>(main, std::make_unique<ReceiverOwnershipLock>());
        // Runs for each receiver start; `receiverSession` then points to the newest session,
        // through which a test can finish a stop.
        receiver->setSessionFactory([this] {
            events.push_back("receiver session started");
            auto session = std::make_shared<FakeReceiverSession>(events);
            receiverSession = session;
            return session;
        });
        // Each locker made here is given the same state object, which the fixture keeps for tests
        // to inspect.
        shield = std::make_unique<PrivacyShield>(main, [this] { return std::make_unique<FakeLocker>(locker); });
        AppDelegate::Environment env;
        env.defaults = &defaults;
        env.host = &host;
        env.main = &main;
        // Creates the controller on the first call and returns the same one afterwards. It
        // dereferences `receiver`, which build() has set by then.
        env.senderController = [this]() -> SenderController& {
            if (!controller) {
                SenderController::Services services;
                services.makePairingListener = [this] {
                    events.push_back("pairing listener started");
                    return std::make_unique<FakePairingListener>(events);
                };
                services.autoConnect = [this] { events.push_back("auto-connect"); };
                services.presentWhatsNewIfPending = [this](bool fromLaunch) { events.push_back(fromLaunch ? "whats new (launch)" : "whats new"); };
                services.runningKeepAwakeUtilities = [this] { return keepAwakeUtilities; };
                services.closedLid = closedLid.parts();
                controller = std::make_unique<SenderController>(defaults, host, *receiver, main, std::move(services));
            }
            return *controller;
        };
        env.receiver = receiver.get();
        env.privacyShield = shield.get();
        env.openTerminationSignal = [this]() -> Result<std::unique_ptr<platform::TerminationSignal>> {
            auto signal = std::make_unique<PipeSignal>();
            // Ownership moves out with the return value; this raw pointer is only for raising the
            // signal and is valid only while the new owner keeps the object.
            signal_ = signal.get();
            return std::unique_ptr<platform::TerminationSignal>(std::move(signal));
        };
        // to_string prints six decimals and the first three characters are kept, so 2.5 becomes
        // "2.500000" and is logged as "2.5". A delay of 10 would be logged as "10.".
        env.warmUpVideoEncoder = [this](double delay) { events.push_back("encoder warm-up " + std::to_string(delay).substr(0, 3)); };
        env.checkPerformanceLabStart = [this] { events.push_back("performance-lab check"); };
        env.isLoginItemLaunch = [this] { return loginItemLaunch; };
        env.systemTrayAvailable = [this] { return trayAvailable; };
        env.whatsNewPending = [this] { return whatsNewPending; };
        env.presentWhatsNewIfPending = [this](bool fromLaunch) { events.push_back(fromLaunch ? "whats new (launch)" : "whats new"); };
        delegate = std::make_unique<AppDelegate>(std::move(env));
    }

    void launch() {
        build();
        delegate->applicationDidFinishLaunching();
        main.drain();
    }

    // Raises the signal and then calls the watcher registered for its descriptor directly, in
    // place of an event loop. at() throws if nothing watches that descriptor, so launch first.
    void raiseTerminationSignal() {
        ASSERT_NE(signal_, nullptr);
        ASSERT_TRUE(signal_->raise());
        host.watchers.at(signal_->fd())();
    }

    TempHome home;
    MemoryDefaults defaults;
    ManualScheduler main;
    EventLog events;
    // Takes a reference to `events`, which must therefore be declared above it.
    FakeHost host{events};
    std::shared_ptr<FakeLocker::State> locker = std::make_shared<FakeLocker::State>();
    std::vector<std::string> keepAwakeUtilities;
    ClosedLidStandIn closedLid;  // sleep on, no record
    bool loginItemLaunch = false;
    bool trayAvailable = true;
    bool whatsNewPending = false;

    // Members are destroyed in reverse order, so the delegate goes first, then the controller, the
    // shield and the receiver, all before the scheduler, defaults and host they were built on.
    // Keep this order when adding members.
    std::unique_ptr<ReceiverController> receiver;
    std::unique_ptr<PrivacyShield> shield;
    std::unique_ptr<SenderController> controller;
    std::unique_ptr<AppDelegate> delegate;
    std::shared_ptr<FakeReceiverSession> receiverSession;
    PipeSignal* signal_ = nullptr;
};

}  // namespace velkora::testing
