#pragma once
// A sender controller around recording senders, a manual main actor and in-memory defaults. Every session
// the controller creates gets its own RecordingSender, found by session key.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "devices/controller/SenderController.h"
#include "receiver/role/ReceiverController.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/SessionHostFakes.h"
#include "support/TempHome.h"

namespace velkora::testing {

// The handlers a session's sender was given, called the way a sender reports on the main actor.
struct SenderReportsOf {
    SenderHandlers handlers;
    void status(const std::string& text) { handlers.sink.onStatus(text); }
    void capturePhase(CaptureLifecyclePhase phase) { handlers.sink.onCaptureLifecycleChanged(phase); }
    void route(ConnectionRoute route, std::optional<ConnectionPathDescription> path) {
        handlers.onTransportPath(route);
        handlers.onTransportPathDescription(path);
    }
    void hello(const DeviceHello& hello) { handlers.onHello(hello); }
    // A hello naming the device and its kind only.
    void authenticated(const std::string& peer, const std::string& kind) {
        DeviceHello named;
        named.id = peer;
        named.device = kind;
        hello(named);
    }
    void admitted() { handlers.sink.onInvitationProgress({SessionInvitationProgress::Kind::admitted}); }
    // The device asks for control (or withdraws its request); the answers are added to `replies`.
    void asksForInput(bool asked, std::vector<InputRequestAnswer>& replies) {
        handlers.inputRequest(asked, [&replies](InputRequestAnswer a) { replies.push_back(a); });
    }
    void failed(const std::string& reason) { handlers.onTrustFailure(reason); }
    void startFailed(const Error& error) { handlers.onStartFailed(error); }
    void welcomed() { handlers.onWelcomed(); }
    // What the stream carries, as the sender reports it; the video is on while a size is known.
    void mediaState(bool audio, int64_t width, int64_t height, int64_t fps) {
        handlers.sink.onMediaState(width > 0, audio, width, height, fps);
    }
    // A hello with the device's audio/video offset, telling or not that it reported its own settings.
    void receiverPreferences(std::optional<int64_t> avSyncOffsetMs, bool reported) {
        DeviceHello said;
        said.avSyncOffsetMs = avSyncOffsetMs;
        if (reported) said.inputMode = "touch";
        hello(said);
    }
};

// A receiver's media service as the browser reports it, with the peer's TXT "id" when given.
inline BrowseResult receiverResult(const std::string& name, std::optional<std::string> peer) {
    TxtRecord txt;
    if (peer) txt["id"] = *peer;
    return BrowseResult{ServiceInstance{name, "_brindlemoss._tcp", "local.", std::nullopt}, txt};
}

class ControllerFixture : public ::testing::Test {
protected:
    void build() {
        SenderController::Services services;
        services.makeSender = [this](const NewSenderSession& made, SenderHandlers handlers) -> std::shared_ptr<SessionSender> {
            if (refuseSenders) return nullptr;
            made_.push_back(made);
            reports_[made.sessionID] = SenderReportsOf{std::move(handlers)};
            auto sender = std::make_shared<RecordingSender>(calls[made.sessionID + "#" + std::to_string(made_.size())]);
            senders[made.sessionID] = sender;
            return sender;
        };
        services.isPinned = [this](const std::string& peer) { return pinned.contains(peer); };
        // Every receiver on the local link or afar can be dialled unless a test takes its route away;
        // a device on a cable needs the pin of the install ID recorded for it.
        services.networkTransport = [this](const ConnectionTarget& target) -> std::optional<SenderTransport> {
            if (noRoute.contains(sessionKey(target))) return std::nullopt;
            return SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort("192.0.2.7", 9001), {}}};
        };
        services.tlsFor = [this](const std::string& peer) -> std::optional<TLSSessionConfig> {
            if (!pinned.contains(peer)) return std::nullopt;
            TLSSessionConfig tls;
            tls.peerID = peer;
            return tls;
        };
        services.dialsCable = true;
        services.hasUsablePhysicalDisplay = [this] { return physicalDisplay; };
        services.autoConnect = [this] { ++autoConnectPasses; };
        services.serviceBrowser = browser;
        services.takeKeepAvailableBlock = [this]() -> Result<int> {
            ++blocksTaken;
            return ::dup(0);
        };
        if (moreServices) moreServices(services);
        controller = std::make_unique<SenderController>(defaults, host, receiver, main, std::move(services));
    }

    // Lists the pinned peers as the paired devices, each labelled "Tablet " + its peer.
    void listPinnedAsTablets(SenderController::Services& s) {
        s.pinnedPeers = [this] {
            std::vector<std::pair<std::string, std::string>> peers;
            for (const auto& peer : pinned) peers.emplace_back(peer, "Tablet " + peer);
            return peers;
        };
    }

    // Connects to a remote peer and lets its hello arrive; the session is admitted when asked.
    std::shared_ptr<DeviceSession> connectPeer(const std::string& peer, bool admitted = true) {
        std::string identity = "install:" + peer;
        SenderController::ConnectAttempt request{RemoteTarget{peer}, identity, controller->autoConnectPolicy().replaceAttempt(identity)};
        EXPECT_TRUE(controller->connect(request));
        auto& reports = reports_.at("remote:" + peer);
        reports.authenticated(peer, "Tablet " + peer);
        if (admitted) reports.admitted();
        return controller->session("remote:" + peer);
    }

    // The calls of the newest sender of a session key.
    std::vector<std::string>& callsOf(const std::string& key) {
        std::vector<std::string>* newest = nullptr;
        for (auto& [name, list] : calls)
            if (name.rfind(key + "#", 0) == 0) newest = &list;
        return *newest;
    }
    size_t sendersMadeFor(const std::string& key) const {
        size_t count = 0;
        for (const auto& made : made_) count += made.sessionID == key;
        return count;
    }

    TempHome home;
    ManualScheduler main;
    MemoryDefaults defaults;
    QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    std::unique_ptr<SenderController> controller;
    std::map<std::string, std::vector<std::string>> calls;
    std::map<std::string, std::shared_ptr<RecordingSender>> senders;
    std::map<std::string, SenderReportsOf> reports_;
    std::vector<NewSenderSession> made_;
    std::set<std::string> pinned;
    std::set<std::string> noRoute;  // session keys no network route reaches
    std::shared_ptr<ServiceBrowser> browser;  // none: nothing is browsed
    std::function<void(SenderController::Services&)> moreServices;  // a test's own services, added last
    bool physicalDisplay = true;
    bool refuseSenders = false;
    int autoConnectPasses = 0;
    int blocksTaken = 0;
};

}  // namespace velkora::testing
