#pragma once
// Time sources. `ContinuousClock` keeps counting while the machine sleeps (CLOCK_BOOTTIME); every
// timer and deadline of the program measures on it. Components take a `Clock&` so tests can drive time.
#include <chrono>
#include <cstdint>
#include <ctime>

namespace velkora {

using Duration = std::chrono::nanoseconds;
using namespace std::chrono_literals;

struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return time_point(duration(int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec));
    }
};
using Instant = ContinuousClock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    // Seconds since an arbitrary origin, for policies that reason in plain seconds.
    double uptimeSeconds() const { return std::chrono::duration<double>(now().time_since_epoch()).count(); }
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return ContinuousClock::now(); }
    static SystemClock& shared() {
        static SystemClock clock;
        return clock;
    }
};

inline double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }
inline Duration fromSeconds(double s) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s)); }

}  // namespace velkora
