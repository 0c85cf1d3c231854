#pragma once
// A sender session on a manually driven queue that dials for real over loopback: a stand-in transport
// controller that adopts connections and starts the control receive loop when one is ready, recording
// recovery steps, and the test's pinned TLS receivers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pairing/DeviceIdentity.h"
#include "platform/MacPrivacyGate.h"
#include "sender/MacSender.h"
#include "support/ManualScheduler.h"
#include "support/RecordingSenderRecovery.h"
#include "support/MemoryDefaults.h"
#include "transport/PeerPin.h"
#include "transport/TlsConnection.h"
#include "transport/TlsContext.h"
#include "transport/TlsListener.h"

namespace velkora::testing {

inline std::shared_ptr<const TlsIdentity> newIdentity() {
    auto made = makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
    EXPECT_TRUE(made.ok());
    return *made;
}

inline std::string keyOf(const std::shared_ptr<const TlsIdentity>& identity) {
    return certificateSPKI(identity->certificateDer()).value_or("");
}

class LoopbackController final : public SenderConnectionControl {
public:
    bool isCurrentConnection(const void* connection) const override { return current && connection == current.get(); }
    void closeQUICAndCancelConnection() override {
        ++closes;
        if (current) current->cancel();
    }
    bool currentPathDirectLink() const override { return false; }
    void adopt(std::shared_ptr<SenderConnection> connection) override {
        ++adopted;
        current = std::move(connection);
    }
    uint64_t dialGeneration() const override { return generation; }
    uint64_t advanceDialGeneration() override { return ++generation; }
    void handleConnectionReady(std::shared_ptr<SenderConnection> connection, SenderTransport) override {
        if (!isCurrentConnection(connection.get())) return;
        ++readies;
        if (auto s = sender.lock()) s->startControlReceive(connection);
    }
    std::optional<NetworkTransportProtocol> activeProtocol() const override { return active; }
    std::shared_ptr<SenderConnection> current;
    std::optional<NetworkTransportProtocol> active;
    std::weak_ptr<MacSender> sender;
    uint64_t generation = 0;
    int adopted = 0, closes = 0, readies = 0;
};

// A TCP port that accepts connections (the kernel completes them) but never answers a byte.
class SilentPeer {
public:
    SilentPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 8), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentPeer() { ::close(fd_); }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

struct DialHarness : ::testing::Test {
    DialHarness() { MainActor::install(&mainActor); }
    ~DialHarness() override {
        sender.reset();
        if (controller->current) controller->current->cancel();  // ends a read still pending
        controller->current.reset();
        if (listener) listener->stop();
        listenQueue.sync([] {});
        MainActor::install(nullptr);
    }

    void makeSender(MacSenderSettings settings = {}) {
        if (settings.endpointName.empty()) settings.endpointName = "Tablet";
        MacSenderEnvironment environment;
        environment.queue = queue;
        environment.connection = controller;
        environment.recovery = recovery;
        environment.privacyGate = &gate;
        environment.defaults = &defaults;
        environment.log = [this](std::string_view line) { logs.emplace_back(line); };
        environment.localNetworkProbe = [this](std::function<void(LocalNetworkProbeOutcome)> done, double reuse) {
            probes.push_back(reuse);
            done(probeOutcome);
        };
        environment.usbBridges = usbBridges;
        sender = MacSender::create(std::move(settings), std::move(environment));
        controller->sender = sender;
        sender->statusSink().onStatus = [this](const std::string& text) { statuses.push_back(text); };
        sender->onTrustFailure = [this](const std::string& text) { trustFailures.push_back(text); };
    }

    // A pinned TLS receiver that takes this sender's key; accepted connections are kept.
    void listen() {
        auto context = TlsContext::forListener({receiverIdentity}, [this] { return std::vector<std::string>{keyOf(senderIdentity)}; });
        ASSERT_TRUE(context.ok());
        auto made = TlsListener::listen(listenQueue, "127.0.0.1", 0, *context, [this](std::shared_ptr<TlsConnection> c) {
            std::lock_guard lock(acceptedLock);
            accepted.push_back(std::move(c));
        });
        ASSERT_TRUE(made.ok());
        listener = *made;
    }

    TLSSessionConfig tlsPinning(const std::shared_ptr<const TlsIdentity>& peer) {
        return TLSSessionConfig{{senderIdentity}, keyOf(peer), "receiver-1"};
    }

    void onQueue(std::function<void(MacSender&)> body) {
        sender->postThroughSelfBox(std::move(body));
        queue->drain();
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
    std::shared_ptr<LoopbackController> controller = std::make_shared<LoopbackController>();
    std::shared_ptr<RecordingRecovery> recovery = std::make_shared<RecordingRecovery>();
    MacPrivacyGate gate{MacScreenPrivacy::unlocked};
    MemoryDefaults defaults;
    USBTLSBridgeFactory usbBridges;
    LocalNetworkProbeOutcome probeOutcome = LocalNetworkProbeOutcome::allowed;
    std::vector<double> probes;
    std::vector<std::string> logs, statuses, trustFailures;
    std::shared_ptr<MacSender> sender;

    std::shared_ptr<const TlsIdentity> senderIdentity = newIdentity();
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    SerialQueue listenQueue{"test.receiver"};
    std::shared_ptr<TlsListener> listener;
    std::mutex acceptedLock;
    std::vector<std::shared_ptr<TlsConnection>> accepted;
};

}  // namespace velkora::testing
