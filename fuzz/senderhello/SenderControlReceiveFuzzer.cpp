// A receiver's bytes on the control connection, cut into reads at places the input chooses: the loop
// reads and dispatches them or ends once, never faults, never keeps two reads outstanding.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/session/SenderSession.h"
#include "support/StandaloneSession.h"

namespace {

using namespace velkora;
using namespace velkora::testing;

// Stands in for the connection layer with fixed answers. Only isCurrentConnection and
// connectionReady depend on state, and both read the one pointer, current.
class Control final : public SenderConnectionControl {
public:
    // Compares addresses only and never dereferences, so any object can play the connection; here
    // the byte source does.
    bool isCurrentConnection(const void* connection) const override { return connection == current; }
    void closeQUICAndCancelConnection() override {}
    bool currentPathDirectLink() const override { return false; }
    void adopt(std::shared_ptr<SenderTransportConnection>) override {}
    uint64_t dialGeneration() const override { return 0; }
    uint64_t advanceDialGeneration() override { return 0; }
    void handleConnectionReady(const std::shared_ptr<SenderTransportConnection>&, const SenderTransport&) override {}
    std::optional<NetworkTransportProtocol> activeProtocol() const override { return std::nullopt; }
    bool dialQUIC(const ConnectionEndpoint&, const TLSSessionConfig&) override { return false; }
    void markApplicationReady() override {}
    bool peerIsNetworkGateway() const override { return false; }
    // The paired device's key: hellos that name "device-1" are accepted, welcomed and invited.
    std::optional<std::string> peerCertificate() const override { return "pinned-key"; }
    void stop() override {}
    bool connectionReady() const override { return current != nullptr; }
    void clearConnectionReady() override {}
    std::optional<double> liveQUICAge() const override { return std::nullopt; }
    uint64_t cancelConnectionForRedial() override { return 0; }
    void cancelConnectionAndProbes() override {}
    // Not owned. While it is null connectionReady answers false, so the fuzz target sets it before
    // it drains the queue.
    const void* current = nullptr;
};

// Ignores every recovery request except a connection loss, which it counts so that the fuzz target
// can check how often the loop ended.
class Recovery final : public SenderRecovery {
public:
    void invalidateSession(std::string_view) override {}
    void handleConnectionLoss(std::string) override { ++losses; }
    void applyReconnectPolicy(bool) override {}
    void notePeerLeaving() override {}
    void countDialRefusal() override {}
    void reportGone(std::string) override {}
    void switchTransport(const SenderTransport&) override {}
    void applyQUICFailurePolicy(const QUICTransportFailure&) override {}
    int losses = 0;
};

// Serves the input as a stream. A read is answered through the queue, not inside receive, so a
// loop that asks again from its completion does not nest calls.
class Source final : public ControlFrameSource {
public:
    Source(StillScheduler& queue, std::string bytes) : queue_(queue), bytes_(std::move(bytes)) {}
    void receive(size_t count, std::function<void(ControlReceiveOutcome)> completion) override {
        // The flag stays set from the request until its completion runs, so a second request in
        // between aborts.
        if (outstanding) std::abort();
        outstanding = true;
        ControlReceiveOutcome outcome;
        // The caller's count sets the cut: 10 bytes read 4 at a time come as 4, 4 and 2. With
        // nothing left, take is 0 and content stays unset.
        size_t take = std::min(count, bytes_.size() - offset_);
        if (take > 0) outcome.content = bytes_.substr(offset_, take);
        offset_ += take;
        // The end is reported together with the last bytes, the third read in that example. Empty
        // input is complete on its first read.
        outcome.isComplete = offset_ == bytes_.size();
        // Captures a bare this, so the source must outlive the queued work; the fuzz target's own
        // shared pointer holds it past the drain.
        queue_.post([this, completion = std::move(completion), outcome = std::move(outcome)] {
            // Cleared before the completion runs, because the completion may ask for the next read
            // at once and would otherwise abort above.
            outstanding = false;
            completion(outcome);
        });
    }
    bool outstanding = false;

private:
    StillScheduler& queue_;
    std::string bytes_;
    size_t offset_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static because install is given its address, which has to stay valid from one input to the
    // next.
    static DroppingExecutor mainActor;
    static PrivacyGate gate{ScreenPrivacy::unlocked};
    static NoDefaults defaults;
    MainActor::install(&mainActor);
    auto queue = std::make_shared<StillScheduler>();
    auto control = std::make_shared<Control>();
    auto recovery = std::make_shared<Recovery>();
    SenderSessionEnvironment environment;
    environment.queue = queue;
    environment.transport = std::make_shared<AcceptingLink>();
    environment.connection = control;
    environment.recovery = recovery;
    environment.privacyGate = &gate;
    environment.defaults = &defaults;
    environment.log = [](std::string_view) {};
    environment.pinnedKeyOf = [](const std::string&) { return std::optional<std::string>("pinned-key"); };
    // A device that must be approved: a sequence of hellos and invitation responses never admits it.
    SenderSettings settings;
    settings.needsSenderApproval = true;
    settings.invitation.id = "invite-1";
    settings.transport = SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort("127.0.0.1", 9001),
                                                              TLSSessionConfig{{}, "pinned-key", "device-1"}}};
    auto sender = SenderSession::create(std::move(settings), std::move(environment));
    sender->postThroughSelfBox([](SenderSession& s) { s.transportDidConnect(); });
    auto source = std::make_shared<Source>(*queue, std::string(reinterpret_cast<const char*>(data), size));
    // The same address that isCurrentConnection compares against, set before the drain runs the
    // reads.
    control->current = source.get();
    sender->postThroughSelfBox([source](SenderSession& s) { s.startControlReceive(source); });
    // Completions land on this queue, so draining it carries the reads forward; the checks below
    // count on that work being finished.
    queue->drain();
    // The stream always ends within the input, so the loop has ended exactly once by now.
    if (source->outstanding || recovery->losses != 1) std::abort();
    // Without the owner's approval no byte sequence admits the session, nor half admits it.
    if (sender->sessionAuthorization().isAdmitted() || sender->admission().admittedIntent()) std::abort();
    return 0;
}
