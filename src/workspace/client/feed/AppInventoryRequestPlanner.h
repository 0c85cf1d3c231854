#pragma once
// Paces the receiver's asks for the sender's app catalog: one request in flight, no ask right after an
// answer, and at most three re-sends of a request the sender does not answer. Times are seconds of the
// workspace model's clock.
#include <optional>

namespace velkora {

struct AppInventoryRequestPlanner {
    std::optional<double> askedAt;     // the pending request was (last) sent; none: nothing pending
    std::optional<double> answeredAt;  // the last app catalog arrived
    int retries = 0;                   // re-sends of the pending request

    // A forced ask (a catalog panel just opened): skipped while a request younger than 5 s is pending,
    // or, with none pending, within 10 s of an answer. True: send now (the planner counts it sent).
    bool askForced(double now) {
        if (askedAt && now - *askedAt < 5) return false;
        if (!askedAt && answeredAt && now - *answeredAt < 10) return false;
        retries = 0;
        askedAt = now;
        return true;
    }
    // A re-send while a panel stays open: only for a pending request at least 5 s old, three times.
    bool askAgain(double now) {
        if (!askedAt || retries > 2 || now - *askedAt < 5) return false;
        ++retries;
        askedAt = now;
        return true;
    }
    void answered(double now) {
        answeredAt = now;
        askedAt.reset();
        retries = 0;
    }
    bool operator==(const AppInventoryRequestPlanner&) const = default;
};

}  // namespace velkora
