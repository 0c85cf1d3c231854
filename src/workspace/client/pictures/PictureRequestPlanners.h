#pragma once
// Pace the receiver's asks for pictures of the sender's windows and for its app icons: a window's still
// is not asked for again while an answer may still come (2.5 s), soon after one came (8 s) or after a
// refusal (12 s); an app icon is asked for at most four times, 4, 8 and 16 s apart. Each call takes the
// wall-clock time in seconds; the planners keep no timers and send nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

struct ThumbnailRequestPlanner {
    static constexpr size_t kIdsPerRequest = 24;
    static constexpr double kUnansweredWait = 2.5;
    static constexpr double kReceivedWait = 8;
    static constexpr double kFailedWait = 12;

    std::map<uint32_t, double> receivedAt;
    std::map<uint32_t, double> requestedAt;  // asked and not answered yet
    std::map<uint32_t, double> failedAt;

    // The windows to ask for now, in the candidates' order, each once, at most 24; they count as asked.
    std::vector<uint32_t> idsToRequest(const std::vector<uint32_t>& candidates, double now);
    void noteReceived(uint32_t id, double at);
    // The sender refused the still, or what came did not decode.
    void noteFailed(uint32_t id, double at);
    // The picture was dropped to make room.
    void forget(uint32_t id);
    bool operator==(const ThumbnailRequestPlanner&) const = default;
};

struct AppIconRequestPlanner {
    static constexpr size_t kBundlesPerRequest = 48;
    static constexpr int kMostAsks = 4;

    struct Ask {
        double at = 0;     // the latest ask
        int attempts = 0;  // asks so far, at least 1
        bool operator==(const Ask&) const = default;
    };
    using HasIcon = std::function<bool(const std::string&)>;

    std::map<std::string, Ask> asked;

    // The bundle IDs whose icons to ask for now, in order, each once, at most 48; they count as asked.
    std::vector<std::string> bundlesToRequest(const std::vector<std::string>& bundles, const HasIcon& hasIcon, double now);
    // Takes back the asks of a request that was not sent.
    void decrementAttempts(const std::vector<std::string>& bundles);
    // Bundle IDs still worth asking for again, in plain string order.
    std::vector<std::string> pendingBundles(const HasIcon& hasIcon) const;
    // When the first of them may be asked for again.
    std::optional<double> nextRetryAt(const HasIcon& hasIcon) const;
    bool operator==(const AppIconRequestPlanner&) const = default;

private:
    static double waitAfter(const Ask& ask);
};

}  // namespace velkora
