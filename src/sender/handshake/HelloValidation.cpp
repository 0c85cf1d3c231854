/*
 * Judges a decoded hello against fixed limits and words the log lines for refused hellos and
 * unreadable control payloads. checkHelloBounds only returns a verdict; acting on it is left to
 * the caller. UnparseableControlLog asks its throttle policy about each payload and either logs at
 * once or schedules one later line on its queue.
 */
#include "sender/handshake/HelloValidation.h"

#include <chrono>
#include <cmath>

namespace velkora {

std::string_view wireKey(HelloField field) {
    switch (field) {
    case HelloField::pixelsWide: return "pixelsWide";
    case HelloField::pixelsHigh: return "pixelsHigh";
    case HelloField::scale: return "scale";
    }
    return "?";
}

HelloBoundsVerdict checkHelloBounds(const std::optional<DeviceHello>& hello) {
    using Kind = HelloBoundsVerdict::Kind;
    constexpr uint64_t kMaxSide = 32768;
    // The field is only a filler here and in the accepted verdict.
    if (!hello) return {Kind::undecodable, HelloField::pixelsWide};
    // A width of -1 becomes 2^64 - 1 and fails; 0 passes.
    if (uint64_t(hello->pixelsWide) > kMaxSide) return {Kind::refused, HelloField::pixelsWide};
    if (uint64_t(hello->pixelsHigh) > kMaxSide) return {Kind::refused, HelloField::pixelsHigh};
    double scale = hello->scale;
    // NaN compares false against both limits, so only the isfinite test stops it.
    if (!std::isfinite(scale) || scale < 0.25 || scale > 16.0) return {Kind::refused, HelloField::scale};
    return {Kind::accepted, HelloField::pixelsWide};
}

std::string helloRefusedLogLine(HelloField field) {
    return "SECURITY: hello refused — " + std::string(wireKey(field)) + " out of range; ending session";
}

std::string unparseableControlLogLine(int64_t byteCount, int count) {
    return "unparseable control message (" + std::to_string(byteCount) + " bytes, " + std::to_string(count) +
           " since last report)";
}

UnparseableControlLog::UnparseableControlLog(Scheduler& queue, LogLine logLine)
    : queue_(queue), logLine_(std::move(logLine)) {}

void UnparseableControlLog::record(int64_t byteCount) {
    using Policy = ThrottledLogPolicy<int64_t>;
    auto decision = policy_.record(byteCount, queue_.uptimeSeconds());
    if (auto* now = std::get_if<Policy::ReportNow>(&decision)) {
        logLine_(unparseableControlLogLine(now->report.detail, now->report.count));
    } else if (auto* later = std::get_if<Policy::ScheduleAfter>(&decision)) {
        auto delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(later->seconds));
        // The scheduled task holds a weak reference, so it does not keep the log alive. The object
        // must be owned by a shared_ptr, or the reference is empty and the delayed line is never
        // written.
        queue_.schedule(delay, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            if (auto report = self->policy_.takePending(self->queue_.uptimeSeconds()))
                self->logLine_(unparseableControlLogLine(report->detail, report->count));
        });
    }
}

}  // namespace velkora
