#pragma once
// Remote recovery: after the quick reconnect attempts ran out, the receiver keeps knocking on the
// sender's saved remote address, slowly and for at most ten minutes, following `RemoteRecoveryPolicy`.
// A change of the network brings a knock forward; an address that answers with another identity ends
// the run at once. One run at a time; every timer, knock result and network report carries the run's
// generation and is dropped once that run is over.
//
// Threads: the receiver's queue; knock completions and network reports hop onto it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "pairing/remote/RemoteKnock.h"
#include "pairing/remote/RemoteRecoveryPolicy.h"
#include "platform/network/NetworkInterfaces.h"
#include "platform/network/PathMonitor.h"

namespace velkora {

// "satisfied|eth0,wlan0" when an interface is up with a routable address (the names of those
// interfaces follow), "unsatisfied|" otherwise.
std::string recoveryPathSignature(const NetworkInterfaces& interfaces);

class ReceiverRemoteRecovery : public std::enable_shared_from_this<ReceiverRemoteRecovery> {
public:
    struct Effects {
        // A saved remote address and a pinned key are known for the sender.
        std::function<bool(const std::string& peer)> eligible;
        // One knock with the automatic intent; the completion runs once, on any thread.
        std::function<void(const std::string& peer, std::function<void(RemoteKnockResult)>)> knock;
        // Watches the network during a run; none: no network watch.
        std::function<std::unique_ptr<PathMonitor>()> makePathMonitor;
        std::function<std::string()> pathSignature;
    };
    // What the recovery needs from the session around it.
    struct Session {
        std::function<void(const std::string&)> setStatus;
        // No session connection is held and no quick reconnect run is going.
        std::function<bool()> idle;
    };

    ReceiverRemoteRecovery(Scheduler& queue, Effects effects, Session session,
                           RemoteRecoveryPolicy::Config config = {});
    ~ReceiverRemoteRecovery();

    bool eligible(const std::string& peer) const { return effects_.eligible && effects_.eligible(peer); }
    // Starts a run for `peer` unless one is going (the caller checked that it may); `why` ends its log line.
    void start(const std::string& peer, const std::string& why = "after the quick attempts");
    void stop(const std::string& reason);
    bool active() const { return policy_.run().has_value(); }
    std::optional<std::string> peer() const;

private:
    void step();
    void knockFinished(const RemoteKnockResult& result, int64_t generation);
    void startPathMonitor();
    void pathChanged(const std::string& signature, int64_t generation);
    void cancelTimerAndMonitor();
    int64_t nowMs() const;
    // Runs `body` on the queue when this recovery still exists and `generation` is still its run's.
    std::function<void()> onQueue(int64_t generation, std::function<void(ReceiverRemoteRecovery&)> body);

    Scheduler& queue_;
    const Effects effects_;
    const Session session_;
    RemoteRecoveryPolicy policy_;
    Timer timer_;
    std::unique_ptr<PathMonitor> monitor_;
    std::optional<std::string> signature_;
    int64_t generation_ = 0;
};

}  // namespace velkora
