#pragma once
// A sender session on a manually driven queue that dials for real over loopback: a stand-in transport
// controller that adopts connections and starts the control receive loop when one is ready, recording
// recovery steps, and the test's pinned TLS receivers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pairing/identity/DeviceIdentity.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/session/SenderSession.h"
#include "sender/connection/ControllerConnectionControl.h"
#include "platform/network/MeteredStatus.h"
#include "platform/network/NetworkInterfaces.h"
#include "support/LoopbackTcp.h"
#include "support/LoopbackTlsListener.h"
#include "support/ManualScheduler.h"
#include "support/RecordingSenderRecovery.h"
#include "support/TlsTestIdentities.h"
#include "support/MemoryDefaults.h"
#include "transport/tls/PeerPin.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsContext.h"
#include "transport/tls/TlsListener.h"

namespace velkora::testing {

// A controller that only keeps the facts the preference and redial steps read.
class StandInControl final : public SenderConnectionControl {
public:
    bool isCurrentConnection(const void* connection) const override { return connection && connection == current.get(); }
    void closeQUICAndCancelConnection() override {}
    bool currentPathDirectLink() const override { return false; }
    void adopt(std::shared_ptr<SenderTransportConnection> connection) override {
        ++adopted;
        current = std::move(connection);
    }
    uint64_t dialGeneration() const override { return generation; }
    uint64_t advanceDialGeneration() override { return ++generation; }
    void handleConnectionReady(const std::shared_ptr<SenderTransportConnection>&, const SenderTransport&) override {}
    std::optional<NetworkTransportProtocol> activeProtocol() const override { return active; }
    bool dialQUIC(const ConnectionEndpoint& endpoint, const TLSSessionConfig&) override {
        quicDials.push_back(endpoint);
        return quicDialAccepted;
    }
    void markApplicationReady() override {}
    bool peerIsNetworkGateway() const override { return false; }
    std::optional<std::string> peerCertificate() const override { return presentedKey; }
    void stop() override {}
    bool connectionReady() const override { return current != nullptr; }
    void clearConnectionReady() override {}
    std::optional<double> liveQUICAge() const override { return std::nullopt; }
    uint64_t cancelConnectionForRedial() override { return ++generation; }
    void cancelConnectionAndProbes() override { ++generation; }
    std::optional<std::string> presentedKey;
    std::shared_ptr<SenderTransportConnection> current;
    std::optional<NetworkTransportProtocol> active;
    std::vector<ConnectionEndpoint> quicDials;
    bool quicDialAccepted = true;
    uint64_t generation = 0;
    int adopted = 0;
};

// The session side the transport controller reports to: starts the control receive loop, counts
// connections and records the recovery steps.
class SessionDelegate final : public SenderTransportDelegate {
public:
    std::optional<SenderTransport> transport() override { return std::nullopt; }
    std::vector<std::string> peerAddrs() override { return {}; }
    std::optional<std::string> lastHelloDevice() override { return std::nullopt; }
    NetworkTransportPreference networkPreference() override { return NetworkTransportPreference::automatic; }
    std::shared_ptr<InputInjector> inputInjector() override { return nullptr; }
    void startControlReceiveLoop(const std::shared_ptr<SenderTransportConnection>& connection) override {
        if (auto s = sender.lock()) s->startControlReceiveLoop(connection);
    }
    void transportDidConnect() override {
        ++connects;
        if (auto s = sender.lock()) s->transportDidConnect();
    }
    void invalidateSession(const std::string& reason) override { recovery->invalidateSession(reason); }
    void handleConnectionLoss(const std::string& reason) override { recovery->handleConnectionLoss(reason); }
    void applyQUICFailurePolicy(const QUICTransportFailure& failure) override { quicFailures.push_back(failure); }
    std::weak_ptr<SenderSession> sender;
    std::vector<QUICTransportFailure> quicFailures;
    std::shared_ptr<RecordingRecovery> recovery;
    int connects = 0;
};

class FixedMeteredStatus final : public MeteredStatusReader {
public:
    MeteredState metered() override { return MeteredState::no; }
};

struct DialHarness : ::testing::Test {
    DialHarness() { MainActor::install(&mainActor); }
    ~DialHarness() override {
        sender.reset();
        if (transportController) {  // cancels the live connection and its reads, on the queue
            queue->post([c = transportController] { c->stop(); });
            queue->drain();
        }
        if (listener) listener->stop();
        // The cancels run on the connections' strands and post their endings back to the session's queue;
        // those jobs hold the connection and the queue, so they must run before the queue goes.
        do {
            connectionQueue.sync([] {});
            listenQueue.sync([] {});
        } while (queue->drain() > 0);
        MainActor::install(nullptr);
    }

    // With the real transport controller unless the test brings a stand-in.
    void makeSender(SenderSettings settings = {}, std::shared_ptr<SenderConnectionControl> control = nullptr) {
        if (settings.endpointName.empty()) settings.endpointName = "Tablet";
        SenderSessionEnvironment environment;
        environment.queue = queue;
        if (!control) {
            SenderTransportEnvironment transportEnvironment;
            transportEnvironment.defaults = &defaults;
            transportEnvironment.metered = &metered;
            transportController = SenderTransportController::create(*queue, settings.endpointName, {}, transportEnvironment);
            delegate->recovery = recovery;
            transportController->setDelegate(delegate);
            control = std::make_shared<ControllerConnectionControl>(transportController);
        }
        environment.connection = control;
        environment.connect = [this](ConnectionEndpoint where, std::shared_ptr<TlsContext> with) -> std::shared_ptr<SenderTransportConnection> {
            ++dials;
            auto described = where;
            auto tls = TlsConnection::dial(connectionQueue, std::move(where), std::move(with));
            lastDialled = tls;
            return std::make_shared<TlsTransportConnection>(tls, std::move(described), systemNetworkInterfaces(), metered);
        };
        environment.connectFrom = [this](int bound, ConnectionEndpoint where,
                                         std::shared_ptr<TlsContext> with) -> std::shared_ptr<SenderTransportConnection> {
            ++boundDials;
            auto described = where;
            auto tls = TlsConnection::dialFrom(connectionQueue, bound, std::move(where), std::move(with));
            lastDialled = tls;
            return std::make_shared<TlsTransportConnection>(tls, std::move(described), systemNetworkInterfaces(), metered);
        };
        if (!ownRecovery) environment.recovery = recovery;
        environment.privacyGate = &gate;
        environment.defaults = &defaults;
        environment.log = [this](std::string_view line) { logs.emplace_back(line); };
        environment.localNetworkProbe = [this](std::function<void(LocalNetworkProbeOutcome)> done, double reuse) {
            probes.push_back(reuse);
            done(probeOutcome);
        };
        environment.usbBridges = usbBridges;
        environment.quicCooldowns = &cooldowns;
        environment.pinnedKeyOf = [this](const std::string&) { return std::optional<std::string>(keyOf(receiverIdentity)); };
        environment.quicHints = &hints;
        if (adjustEnvironment) adjustEnvironment(environment);
        sender = SenderSession::create(std::move(settings), std::move(environment));
        delegate->sender = sender;
        if (ownRecovery && transportController) transportController->setDelegate(sender);
        sender->statusSink().onStatus = [this](const std::string& text) { statuses.push_back(text); };
        sender->onTrustFailure = [this](const std::string& text) { trustFailures.push_back(text); };
    }

    // A pinned TLS receiver that takes this sender's key; accepted connections are kept.
    void listen() {
        listener = listenPinnedOnLoopback(listenQueue, receiverIdentity, [this] { return std::vector<std::string>{keyOf(senderIdentity)}; },
                                          [this](std::shared_ptr<TlsConnection> c) {
                                              std::lock_guard lock(acceptedLock);
                                              accepted.push_back(std::move(c));
                                          });
        ASSERT_TRUE(listener);
    }

    TLSSessionConfig tlsPinning(const std::shared_ptr<const TlsIdentity>& peer) {
        return TLSSessionConfig{{senderIdentity}, keyOf(peer), "receiver-1"};
    }

    void onQueue(std::function<void(SenderSession&)> body) {
        sender->postThroughSelfBox(std::move(body));
        queue->drain();
    }

    // Lets real network work happen for a moment.
    void settle() {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        pumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }

    // Waits until the latest dial has left `setup` and the session has heard so.
    bool awaitDialUnderway() {
        bool underway = pumpUntil([&] {
            auto tls = lastDialled.lock();
            return tls && tls->state() != TlsConnection::State::setup;
        });
        connectionQueue.sync([] {});  // the state report is posted from the connection's strand
        queue->drain();
        return underway;
    }

    // Drains the sender's queue while real network work happens, until `done` or 10 s of real time.
    bool pumpUntil(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            queue->drain();
            mainActor.drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    ManualExecutor mainActor;
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    FixedMeteredStatus metered;
    SerialQueue connectionQueue{"test.sender.connection"};
    std::shared_ptr<SenderTransportController> transportController;
    std::shared_ptr<SessionDelegate> delegate = std::make_shared<SessionDelegate>();
    int dials = 0;
    int boundDials = 0;  // dials from a bound socket (the USB route's)
    std::weak_ptr<TlsConnection> lastDialled;
    std::shared_ptr<RecordingRecovery> recovery = std::make_shared<RecordingRecovery>();
    bool ownRecovery = false;  // the session keeps its own recovery and is the controller's delegate
    PrivacyGate gate{ScreenPrivacy::unlocked};
    MemoryDefaults defaults;
    QUICCooldownStore cooldowns;
    QUICDiscoveryHintStore hints;
    USBTLSBridgeFactory usbBridges;
    std::function<void(SenderSessionEnvironment&)> adjustEnvironment;  // last word on the session's environment
    LocalNetworkProbeOutcome probeOutcome = LocalNetworkProbeOutcome::allowed;
    std::vector<double> probes;
    std::vector<std::string> logs, statuses, trustFailures;
    std::shared_ptr<SenderSession> sender;

    std::shared_ptr<const TlsIdentity> senderIdentity = newIdentity();
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    SerialQueue listenQueue{"test.receiver"};
    std::shared_ptr<TlsListener> listener;
    std::mutex acceptedLock;
    std::vector<std::shared_ptr<TlsConnection>> accepted;
};

}  // namespace velkora::testing
