#pragma once
// Keeps refused handshakes from flooding the log: up to `burst` refusals per window are logged at once,
// the rest of the window's are left out, and the next logged line counts them.
// Refusals may come from any thread (every connection of a listener shares one throttle).
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Clock.h"

namespace velkora {

class RefusalLogThrottle {
public:
    explicit RefusalLogThrottle(const Clock& clock, int burst = 8, Duration window = std::chrono::seconds(10))
        : clock_(clock), burst_(burst), window_(window) {}

    // The line to log for this refusal, or nothing once this window's lines are used up.
    std::optional<std::string> admit(std::string line);

    // Logs `line` through the program's log when admitted.
    void log(std::string line);

private:
    const Clock& clock_;
    const int burst_;
    const Duration window_;
    std::mutex mutex_;
    std::optional<Instant> windowStart_;
    int logged_ = 0;  // lines logged in this window
    int left_ = 0;    // refusals left out since the last logged line
};

}  // namespace velkora
