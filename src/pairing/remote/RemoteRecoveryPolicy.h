#pragma once
// When to knock on a Mac after a remote session was lost: an increasing back-off for the first minutes,
// extra knocks when the network comes back, never two knocks closer than a minimum spacing, a longer
// pause after a delivered knock, and an end after ten minutes or as soon as a knock shows the address
// answers with another identity. Pure bookkeeping over integer milliseconds of a monotonic clock: the
// driver owns the timers, sends the knocks and reports back. All calls on the driver's serial context.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pairing/remote/RemoteKnock.h"

namespace velkora {

class RemoteRecoveryPolicy {
public:
    struct Config {
        std::vector<int64_t> backoffMs{2000, 5000, 10000, 20000, 30000};  // never empty
        int64_t backoffWindowMs = 180000;
        int64_t networkWindowMs = 600000;
        int64_t minSpacingMs = 5000;
        int maxNetworkAttempts = 3;
        int64_t afterDeliveredMs = 20000;
    };

    struct Run {
        std::string peerID;
        int64_t startedAt = 0;
        int attempts = 0;
        std::optional<int64_t> nextBackoffAt;
        std::optional<int64_t> kickAt;
        int networkAttempts = 0;
        std::optional<int64_t> lastKnockAt;
        bool inFlight = false;
        bool stopped = false;
    };

    struct RecoveryStep {
        enum class Kind { knockAt, waitForNetwork, over };
        Kind kind = Kind::over;
        int64_t at = 0;  // knockAt only
        static RecoveryStep knock(int64_t at) { return {Kind::knockAt, at}; }
        static RecoveryStep waitForNetwork() { return {Kind::waitForNetwork, 0}; }
        static RecoveryStep over() { return {Kind::over, 0}; }
        bool operator==(const RecoveryStep&) const = default;
    };

    // An empty back-off list is replaced by the standard one.
    RemoteRecoveryPolicy();
    explicit RemoteRecoveryPolicy(Config config);

    const Config& config() const { return config_; }
    const std::optional<Run>& run() const { return run_; }

    const Run& start(const std::string& peerID, int64_t now);
    RecoveryStep next(int64_t now);
    void knockStarted(int64_t now);
    void knockFinished(int64_t now, const RemoteKnockResult& result);
    bool networkChanged(int64_t now);
    void stop();

private:
    Config config_;
    std::optional<Run> run_;
};

}  // namespace velkora
