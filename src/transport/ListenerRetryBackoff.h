#pragma once
// Spacing of a failed listener's restarts: 1, 2, 4, 8, 16, 32, then 60 seconds; back to the start once
// the listener is ready again.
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

}  // namespace velkora
