#pragma once
// A sender session on a manually driven queue with recording stand-ins for its transport controller
// and its recovery steps, and the session's log lines collected for the test.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/lock/PrivacyGate.h"
#include "sender/start/CaptureRestartPaths.h"
#include "sender/session/SenderSession.h"
#include "support/FakeCapturePermissions.h"
#include "support/FakeSenderPlatform.h"
#include "support/ManualScheduler.h"
#include "support/RecordingConnectionControl.h"
#include "support/RecordingModeStarts.h"
#include "support/DeviceAdmission.h"
#include "support/RecordingSenderRecovery.h"
#include "support/ScriptedCaptureRestarts.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {

class RecordingLink final : public SenderTransportLink {
public:
    bool send(TransportChannel channel, std::string framed, SendCompletion completion) override {
        if (!ready) return false;
        sent.push_back({channel, framed.substr(4)});
        completions.push_back(std::move(completion));
        return true;
    }
    bool connectionReady() const override { return ready; }
    struct Sent {
        TransportChannel channel;
        std::string payload;
    };
    bool ready = true;
    std::vector<Sent> sent;
    std::vector<SendCompletion> completions;
};

// Serves scripted bytes: a read completes once enough bytes arrived, or with what is left when the
// stream ended, or with the scripted error. Completions run on the queue.
class ScriptedFrameSource final : public ControlFrameSource {
public:
    explicit ScriptedFrameSource(Scheduler& queue) : queue_(queue) {}
    void receive(size_t count, std::function<void(ControlReceiveOutcome)> completion) override {
        EXPECT_FALSE(pending_) << "one read outstanding at a time";
        pending_ = Read{count, std::move(completion)};
        serve();
    }
    void push(std::string bytes) {
        buffer_ += bytes;
        serve();
    }
    void end() {
        ended_ = true;
        serve();
    }
    void fail(NetworkError error) {
        error_ = std::move(error);
        serve();
    }
    bool readPending() const { return pending_.has_value(); }
    // Drops a pending read, as closing a connection does (its completion holds the connection).
    void close() { pending_.reset(); }

private:
    struct Read {
        size_t count;
        std::function<void(ControlReceiveOutcome)> completion;
    };
    void serve() {
        if (!pending_) return;
        ControlReceiveOutcome outcome;
        if (error_) {
            outcome.error = error_;
        } else if (buffer_.size() >= pending_->count) {
            outcome.content = buffer_.substr(0, pending_->count);
            buffer_.erase(0, pending_->count);
        } else if (ended_) {
            if (!buffer_.empty()) outcome.content = std::exchange(buffer_, {});
            outcome.isComplete = true;
        } else {
            return;
        }
        auto completion = std::move(pending_->completion);
        pending_.reset();
        queue_.post([completion = std::move(completion), outcome = std::move(outcome)] { completion(outcome); });
    }
    Scheduler& queue_;
    std::string buffer_;
    bool ended_ = false;
    std::optional<NetworkError> error_;
    std::optional<Read> pending_;
};

struct SessionHarness : ::testing::Test {
    SessionHarness() { MainActor::install(&mainActor); }
    ~SessionHarness() override { MainActor::install(nullptr); }

    std::shared_ptr<SenderSession> makeSender(SenderSettings settings = {}) {
        if (settings.endpointName.empty()) settings.endpointName = "Tablet";
        if (!settings.transport) {  // a paired device; no connection adopted yet
            settings.transport = SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort("127.0.0.1", 9001),
                                                                      TLSSessionConfig{{}, "pinned-key", "device-1"}}};
            pins.emplace("device-1", "pinned-key");
            if (!control->presentedKey) control->presentedKey = "pinned-key";
        }
        SenderSessionEnvironment environment;
        environment.queue = queue;
        environment.transport = link;
        environment.audioQueue = queue;  // the audio encoder's work runs as the test drains
        environment.connection = control;
        environment.recovery = recovery;
        environment.privacyGate = &gate;
        environment.defaults = &defaults;
        environment.log = [this](std::string_view line) { logs.emplace_back(line); };
        environment.pinnedKeyOf = [this](const std::string& peer) -> std::optional<std::string> {
            auto it = pins.find(peer);
            return it == pins.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        environment.hostUserName = [this] { return hostUserName; };
        environment.modeStarts = modeStarts;
        environment.wakeInterfaces = [this] { return wakeInterfaces; };
        environment.installID = [this] { return installID; };
        environment.tailnetAddresses = [this] { return tailnetAddresses; };
        environment.quicCooldowns = &quicCooldowns;
        environment.restarts = restarts;
        environment.shieldFilter = shieldFilter;
        if (console) environment.console = console;
        environment.arrangement = arrangement;
        auto platform = std::make_shared<FakeSenderPlatform>();
        platform->services.permissions = &permissions;
        platform->services.displayPower = displayPower;
        platform->services.sleepInhibitors = sleepInhibitors;
        platform->services.screenCapture = screenCapture;
        platform->services.displayConfiguration = displayConfiguration;
        platform->services.pointerScreen = pointerScreen;
        platform->services.textCaretFollowers = textCaretFollowers;
        if (mirrorCandidates)
            platform->services.mirrorCandidates = [this](auto done) { done(*mirrorCandidates); };
        environment.platform = platform;
        auto sender = SenderSession::create(std::move(settings), std::move(environment));
        if (auto scripted = std::dynamic_pointer_cast<ScriptedCaptureRestarts>(restarts)) scripted->adopt(sender);
        sender->statusSink().onStatus = [this](const std::string& text) { statuses.push_back(text); };
        sender->onTrustFailure = [this](const std::string& text) { trustFailures.push_back(text); };
        sender->onHello = [this](const DeviceHello& hello) { acceptedHellos.push_back(hello); };
        return sender;
    }

    void onQueue(SenderSession& sender, std::function<void(SenderSession&)> body) {
        sender.postThroughSelfBox(std::move(body));
        queue->drain();
    }

    // The transport controller adopts the session's next connection; what that logs is not the test's.
    void adoptConnection(SenderSession& sender) {
        onQueue(sender, [](SenderSession& s) { s.transportDidConnect(); });
        logs.clear();
    }

    std::vector<std::string> sentPayloads() const {
        std::vector<std::string> out;
        for (const auto& s : link->sent) out.push_back(s.payload);
        return out;
    }

    ManualExecutor mainActor;
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    std::shared_ptr<RecordingConnectionControl> control = std::make_shared<RecordingConnectionControl>();
    std::shared_ptr<RecordingRecovery> recovery = std::make_shared<RecordingRecovery>();
    PrivacyGate gate{ScreenPrivacy::unlocked};
    MemoryDefaults defaults;
    std::map<std::string, std::string> pins;  // peer identifier -> pinned key
    std::optional<std::string> hostUserName;
    TextCaretFollowerFactory textCaretFollowers;  // empty: a platform that follows no caret
    FakeCapturePermissions permissions;
    std::shared_ptr<RecordingModeStarts> modeStarts = std::make_shared<RecordingModeStarts>();
    // What the session captures with, and the privacy shield's filter; none unless the test sets them.
    std::shared_ptr<ScreenCaptureService> screenCapture;
    std::shared_ptr<ShieldCaptureFilter> shieldFilter;
    // This computer's interfaces as the wake information reads them (none: nothing qualifies), its
    // installation's identifier, its screen's power and its sleep holds.
    std::vector<WakeInterfaceFacts> wakeInterfaces;
    std::optional<std::string> installID = "install-1";
    std::shared_ptr<DisplayPower> displayPower;
    std::shared_ptr<SleepInhibitors> sleepInhibitors;
    std::vector<std::string> tailnetAddresses;
    QUICCooldownStore quicCooldowns;
    std::shared_ptr<CaptureRestartPaths> restarts;  // none: the session cannot start its capture again
    LoginSessionConsole* console = nullptr;          // none: the process-wide record
    std::shared_ptr<DisplayConfiguration> displayConfiguration;  // none: the session reads no displays
    std::shared_ptr<PointerScreen> pointerScreen;  // none: the session reports no pointer
    SessionDisplayArrangement::Services arrangement;              // none: it cannot arrange them
    std::optional<std::vector<MirrorDisplayCandidate>> mirrorCandidates;  // none: the session lists no displays
    std::vector<std::string> logs;
    std::vector<std::string> statuses;
    std::vector<std::string> trustFailures;
    std::vector<DeviceHello> acceptedHellos;  // what the owner heard the session accept, on the main actor
};

}  // namespace velkora::testing
