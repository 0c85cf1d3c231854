/*
 * Formats and logs the steps of one start, timing each against both the trace's construction and
 * the step before it.
 */
#include "sender/start/StartTrace.h"

#include <sys/random.h>

#include <chrono>
#include <cstdio>

namespace velkora {

namespace {

// Four hex digits, so ids can repeat; a failed or short read gives "0000".
std::string randomTraceID() {
    uint16_t value = 0;
    if (getrandom(&value, sizeof value, 0) != sizeof value) value = 0;
    // Four digits and the terminating null.
    char text[5];
    std::snprintf(text, sizeof text, "%04x", unsigned(value));
    return text;
}

// Cuts off fractions, so steps need not add up to the total: two steps of 1.6 ms log dt=1 each,
// then t=3.
int64_t wholeMilliseconds(Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

StartTrace::StartTrace(std::string mode, uint64_t generation, const Clock& clock, LogLine log)
    : id_(randomTraceID()), mode_(std::move(mode)), clock_(clock), log_(std::move(log)), began_(clock.now()),
      last_(began_) {
    log_("startTrace id=" + id_ + " mode=" + mode_ + " stage=admitted generation=" + std::to_string(generation) + " t=0");
}

StartTrace::StartTrace(std::string mode, uint64_t generation, std::shared_ptr<const Clock> clock, LogLine log)
    : StartTrace(std::move(mode), generation, *clock, std::move(log)) {
    // The reference was bound to the same object above; this keeps that object alive.
    keptClock_ = std::move(clock);
}

void StartTrace::stage(std::string_view name, std::string_view detail) {
    const Instant now = clock_.now();
    Duration sinceLast;
    {
        // Guards only the previous instant; the line is built and logged after the lock is
        // released.
        std::lock_guard guard(lock_);
        sinceLast = now - last_;
        last_ = now;
    }
    std::string line = "startTrace id=" + id_ + " mode=" + mode_ + " stage=" + std::string(name) +
                       " t=" + std::to_string(wholeMilliseconds(now - began_)) +
                       " dt=" + std::to_string(wholeMilliseconds(sinceLast));
    if (!detail.empty()) line += " " + std::string(detail);
    log_(line);
}

}  // namespace velkora
