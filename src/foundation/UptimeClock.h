#pragma once
// Time the computer has been awake since it started (CLOCK_MONOTONIC, which stands still while it
// sleeps): for spans that count use of the computer rather than hours on the wall.
#include <ctime>

#include "foundation/Clock.h"

namespace velkora {

class UptimeClock final : public Clock {
public:
    Instant now() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return Instant(Duration(int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec));
    }
    static UptimeClock& shared() {
        static UptimeClock clock;
        return clock;
    }
};

}  // namespace velkora
