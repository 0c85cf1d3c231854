#pragma once
// Keeps refused handshakes from flooding the log: up to `burst` refusals per window are logged at once,
// the rest of the window's are left out, and the next logged line counts them.
// A source refused outright for a while is rarer and what an owner looks for first: those lines have a
// budget of their own, the same size, so a burst of refused connections never hides them.
// Refusals may come from any thread (every connection of a listener shares one throttle).
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Clock.h"
#include "foundation/loglines/LogThrottle.h"

namespace velkora {

class RefusalLogThrottle {
public:
    explicit RefusalLogThrottle(const Clock& clock, int burst = 8, Duration window = std::chrono::seconds(10))
        : clock_(clock), budget_(burst, seconds(window)) {}

    enum class Refused { connection, source };

    // The line to log for this refusal, or nothing once this window's lines of its kind are used up.
    std::optional<std::string> admit(std::string line, Refused what = Refused::connection);

    // Logs `line` through the program's log when admitted.
    void log(std::string line, Refused what = Refused::connection);

private:
    const Clock& clock_;
    std::mutex mutex_;
    PeerLineBudget budget_;  // two kinds: connections and sources
};

}  // namespace velkora
