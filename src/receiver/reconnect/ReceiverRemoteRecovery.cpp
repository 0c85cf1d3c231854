/*
 * Drives the recovery policy's schedule for one peer: step asks what is due, then waits on a
 * timer, knocks or stops, and each knock result leads back to step. During a run a path monitor
 * reports the network's state, and a change can trigger a step early. Callbacks are posted to the
 * queue with the generation they were made under; starting or ending a run raises it, so late
 * answers to an earlier run are dropped. The object must be owned by a shared_ptr, because the
 * callbacks hold it through weak_from_this.
 */
#include "receiver/reconnect/ReceiverRemoteRecovery.h"

#include <algorithm>

#include "foundation/Log.h"

namespace velkora {
namespace {

bool routable(const InterfaceAddressEntry& entry) {
    if (!entry.up || !entry.running || entry.loopback) return false;
    if (entry.ipv4) return (*entry.ipv4 & 0xFFFF0000u) != 0xA9FE0000u;  // not 169.254/16
    if (entry.numericAddress) {
        std::string address = *entry.numericAddress;
        // The hex digits may be in capitals, and the prefix test below is case-sensitive.
        std::transform(address.begin(), address.end(), address.begin(), ::tolower);
        return address.rfind("fe80", 0) != 0;  // not link-local
    }
    return false;
}

std::string resultText(const RemoteKnockResult& result) {
    std::string text(remoteKnockResultName(result.kind));
    if (result.kind == RemoteKnockResult::Kind::identityMismatch)
        text += "(" + result.otherPeerID.value_or("unknown") + ")";
    return text;
}

}  // namespace

std::string recoveryPathSignature(const NetworkInterfaces& interfaces) {
    std::vector<std::string> names;
    // An interface counts once however many addresses it has, in order of first appearance: en0
    // with two routable addresses and en1 with one give "satisfied|en0,en1". A new address on a
    // listed interface therefore leaves the signature unchanged.
    for (const auto& entry : interfaces.addresses())
        if (routable(entry) && std::find(names.begin(), names.end(), entry.name) == names.end())
            names.push_back(entry.name);
    std::string signature = names.empty() ? "unsatisfied|" : "satisfied|";
    for (size_t i = 0; i < names.size(); ++i) signature += (i ? "," : "") + names[i];
    return signature;
}

ReceiverRemoteRecovery::ReceiverRemoteRecovery(Scheduler& queue, Effects effects, Session session,
                                               RemoteRecoveryPolicy::Config config)
    : queue_(queue), effects_(std::move(effects)), session_(std::move(session)), policy_(std::move(config)) {}

ReceiverRemoteRecovery::~ReceiverRemoteRecovery() { cancelTimerAndMonitor(); }

int64_t ReceiverRemoteRecovery::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(queue_.now().time_since_epoch()).count();
}

std::optional<std::string> ReceiverRemoteRecovery::peer() const {
    return policy_.run() ? std::optional<std::string>(policy_.run()->peerID) : std::nullopt;
}

std::function<void()> ReceiverRemoteRecovery::onQueue(int64_t generation,
                                                      std::function<void(ReceiverRemoteRecovery&)> body) {
    std::weak_ptr<ReceiverRemoteRecovery> weak = weak_from_this();
    return [weak, generation, body = std::move(body), &queue = queue_] {
        // The queue is held by plain reference, so it is touched only while the object exists. The
        // posted body locks again, because the object can go away before it runs.
        if (!weak.lock()) return;  // the receiver and its queue are gone
        queue.post([weak, generation, body] {
            auto self = weak.lock();
            if (self && self->generation_ == generation) body(*self);
        });
    };
}

void ReceiverRemoteRecovery::start(const std::string& peer, const std::string& why) {
    // A run in progress keeps its own peer and schedule, even when another peer is named here.
    if (policy_.run()) return;
    policy_.start(peer, nowMs());
    // Raised before the monitor starts and the first step runs, since both capture the number for
    // their callbacks.
    ++generation_;
    startPathMonitor();
    log("remoteRecovery: started peer=" + peer + " " + why);
    if (session_.setStatus) session_.setStatus("Reconnecting over Remote Access…");
    step();
}

void ReceiverRemoteRecovery::step() {
    // A network change can lead here while a timer is still pending; cancelling it first keeps the
    // run to one timer.
    if (auto timer = std::exchange(timer_, nullptr)) timer->cancel();
    const int64_t now = nowMs();
    auto next = policy_.next(now);
    using Kind = RemoteRecoveryPolicy::RecoveryStep::Kind;
    if (next.kind == Kind::over) return stop("schedule over");
    if (next.kind == Kind::waitForNetwork) {
        // Nothing is due until the network changes; the run still ends when its window closes.
        const auto& run = *policy_.run();
        const int64_t end = run.startedAt + policy_.config().networkWindowMs;
        auto fire = onQueue(generation_, [](ReceiverRemoteRecovery& self) { self.step(); });
        // With a run started at 1000, a window of 60000 and now at 21000, the end is 61000 and the
        // timer waits 40000 ms. An end already past gives a delay of zero, not a negative one.
        timer_ = queue_.schedule(std::chrono::milliseconds(std::max<int64_t>(0, end - now)), fire);
        return;
    }
    if (next.at > now) {
        auto fire = onQueue(generation_, [](ReceiverRemoteRecovery& self) { self.step(); });
        timer_ = queue_.schedule(std::chrono::milliseconds(next.at - now), fire);
        return;
    }
    // Has to come before the missing-effect case below, which calls knockFinished at once, without
    // passing through the queue.
    policy_.knockStarted(now);
    const auto& run = *policy_.run();
    const std::string peer = run.peerID;
    log("remoteRecovery: knock peer=" + peer + " attempt=" + std::to_string(run.attempts));
    if (!effects_.knock) return knockFinished(RemoteKnockResult::of(RemoteKnockResult::Kind::failed), generation_);
    std::weak_ptr<ReceiverRemoteRecovery> weak = weak_from_this();
    const int64_t generation = generation_;
    effects_.knock(peer, [weak, generation, &queue = queue_](RemoteKnockResult result) {
        if (!weak.lock()) return;  // the receiver and its queue are gone
        queue.post([weak, generation, result] {
            if (auto self = weak.lock()) self->knockFinished(result, generation);
        });
    });
}

void ReceiverRemoteRecovery::knockFinished(const RemoteKnockResult& result, int64_t generation) {
    if (generation != generation_) return;
    // The policy needs the result before step asks it what comes next.
    policy_.knockFinished(nowMs(), result);
    using K = RemoteKnockResult::Kind;
    if (result.kind == K::notAccepted || result.kind == K::identityMismatch)
        log("SECURITY: remote recovery stopped, the saved address answered with " + resultText(result));
    else
        log("remoteRecovery: knock result=" + resultText(result));
    step();
}

void ReceiverRemoteRecovery::startPathMonitor() {
    if (monitor_) monitor_->cancel();
    monitor_.reset();
    // With no signature kept from an earlier run, the first report becomes the baseline and is not
    // taken for a change.
    signature_.reset();
    if (!effects_.makePathMonitor || !effects_.pathSignature) return;
    monitor_ = effects_.makePathMonitor();
    if (!monitor_) return;
    std::weak_ptr<ReceiverRemoteRecovery> weak = weak_from_this();
    const int64_t generation = generation_;
    auto report = [weak, generation, &queue = queue_, signatureOf = effects_.pathSignature] {
        // The signature is read when the posted task runs, not when the monitor fires, so it shows
        // the network as it is at that moment.
        queue.post([weak, generation, signatureOf] {
            if (auto self = weak.lock()) self->pathChanged(signatureOf(), generation);
        });
    };
    monitor_->start(report);
    report();  // the first report only records where the network stands
}

void ReceiverRemoteRecovery::pathChanged(const std::string& signature, int64_t generation) {
    if (generation != generation_) return;
    // The match is anchored at the start, so "unsatisfied|" does not pass. Going from
    // "satisfied|en0" to "unsatisfied|" is only recorded; coming back to "satisfied|en0" is a
    // change, and the policy, asked last, decides whether it earns another try.
    if (signature_ && *signature_ != signature && signature.rfind("satisfied", 0) == 0 &&
        policy_.networkChanged(nowMs())) {
        signature_ = signature;
        log("remoteRecovery: network changed — trying again");
        return step();
    }
    signature_ = signature;
}

void ReceiverRemoteRecovery::cancelTimerAndMonitor() {
    if (auto timer = std::exchange(timer_, nullptr)) timer->cancel();
    if (auto monitor = std::exchange(monitor_, nullptr)) monitor->cancel();
}

void ReceiverRemoteRecovery::stop(const std::string& reason) {
    cancelTimerAndMonitor();
    // Read before the policy is stopped, so that a stop without a run can be told apart below.
    const bool hadRun = policy_.run().has_value();
    policy_.stop();
    // A schedule that is over goes on even if the policy no longer holds a run, so the generation
    // still rises and the status is still updated.
    if (!hadRun && reason != "schedule over") return;
    ++generation_;
    log("remoteRecovery: stopped (" + reason + ")");
    // The status is replaced only when the schedule ran out and the session is idle; other stop
    // reasons leave it as it is.
    if (reason == "schedule over" && session_.idle && session_.idle() && session_.setStatus)
        session_.setStatus("Connection lost");
}

}  // namespace velkora
