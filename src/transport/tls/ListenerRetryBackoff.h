#pragma once
// Spacing of a failed listener's restarts: 1, 2, 4, 8, 16, 32, then 60 seconds; back to the start once
// the listener is ready again.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

struct ListenerRetryBackoff {
    int64_t failures = 0;
    bool operator==(const ListenerRetryBackoff&) const = default;

    // The delay in seconds for the next restart; counts it.
    double nextDelay();
    void reset() { failures = 0; }

    // The log line of a scheduled restart of the remote connect-request listener, for the first three
    // restarts and every tenth: "remote connect-request listener <reason>; retry <n> in <delay>s".
    static std::optional<std::string> connectRequestRestartLogLine(std::string_view reason, int64_t failures,
                                                                   double delay);
};

// The pause before a listener accepts again after a failed accept (out of descriptors and the like):
// 50 ms, doubling up to 1 s; back to none after an accept that worked.
struct AcceptRetryPause {
    std::chrono::milliseconds current{0};

    // The next pause; `changed` tells whether it differs from the last one (worth a log line).
    std::chrono::milliseconds next(bool& changed) {
        const auto previous = current;
        current = current.count() == 0 ? std::chrono::milliseconds(50)
                                       : std::min(current * 2, std::chrono::milliseconds(1000));
        changed = current != previous;
        return current;
    }
    void reset() { current = std::chrono::milliseconds(0); }
};

}  // namespace velkora
