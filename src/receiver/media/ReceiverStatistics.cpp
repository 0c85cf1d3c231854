/*
 * Counts each frame as it arrives and turns the counts into one record per window, with a message
 * for the sender on some of them. noteFrame and noteTime both feed closeWindowIfDue, which
 * computes the figures, resets the per-window counters and then asks makeStatsMessage whether a
 * message is due. Three lifetimes of state run side by side: counters that restart with each
 * window, latency lists that grow until a message is built, and rings of the last kMaxSamples
 * values that outlive both. Nothing here locks, so calls must not overlap.
 */
#include "receiver/media/ReceiverStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora {
namespace {

// Halves away from zero; a value that is not finite or does not fit reads 0.
int64_t rounded(double value) {
    // The limit lies just under the int64_t maximum of about 9.22e18, because converting a double
    // outside the range is undefined.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) return 0;
    return int64_t(std::round(value));
}

// Truncated towards zero, with the same guard.
int64_t truncated(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) return 0;
    return int64_t(value);
}

}  // namespace

// The monotonicSeconds callback must be set, and wallMs too once clockOffsetMs yields a value;
// both are called without a test. The other callbacks, telemetry and shown may be empty.
ReceiverStatistics::ReceiverStatistics(Facts facts, std::shared_ptr<ReceiverVideoTelemetry> telemetry,
                                       std::shared_ptr<ShownPictures> shown)
    : facts_(std::move(facts)), telemetry_(std::move(telemetry)), shown_(std::move(shown)) {}

double ReceiverStatistics::percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double position = std::floor(p * double(values.size()));
    const size_t index = position > 0 ? std::min(values.size() - 1, size_t(position)) : 0;
    return values[index];
}

// Without this the pause between two connections would count as a frame interval and probably as a
// stall. The open window, its counters and the latency lists carry on.
void ReceiverStatistics::resetForNewConnection() {
    lastFrameAt_.reset();
    lastCaptureMs_.reset();
    frameIntervals_.clear();
}

std::optional<ReceiverStatistics::ClosedWindow> ReceiverStatistics::noteFrame(size_t bytes, std::optional<double> captureMs,
                                                                              std::optional<double> sendMs) {
    const double now = facts_.monotonicSeconds();
    if (facts_.adaptiveFrame) facts_.adaptiveFrame(now);
    if (!windowStart_) windowStart_ = now;
    // A frame whose size would overflow the sum is left out, so the total never wraps.
    if (bytesThisWindow_ <= std::numeric_limits<uint64_t>::max() - bytes) bytesThisWindow_ += bytes;
    if (facts_.takeCursorUpdates) cursorUpdatesThisWindow_ += facts_.takeCursorUpdates();

    if (lastFrameAt_) {
        const double interval = (now - *lastFrameAt_) * 1000.0;
        frameIntervals_.push_back(interval);
        if (frameIntervals_.size() > kMaxSamples) frameIntervals_.pop_front();
        // A gap the sender's captures had too is a screen that did not change, not a stall: only the time
        // the frame came later than its capture's pace counts.
        const double captureGap = captureMs && lastCaptureMs_ ? std::max(0.0, *captureMs - *lastCaptureMs_) : 0.0;
        // For example, 120 ms between arrivals with captures 100 ms apart is 20 ms late and no
        // stall; with captures 16 ms apart it is 104 ms late and counts. If either capture time is
        // missing the gap is 0 and the whole interval counts.
        if (interval - captureGap > kStallMs) ++stallsThisWindow_;
    }
    lastFrameAt_ = now;
    lastCaptureMs_ = captureMs;

    if (captureMs && sendMs) {
        encodeWindow_.push_back(*sendMs - *captureMs);
        if (auto offset = facts_.clockOffsetMs ? facts_.clockOffsetMs() : std::nullopt) {
            // Adding the offset moves our wall time onto the sender's clock: 10,000 + 200 - 10,150
            // gives 50 ms.
            const double e2e = facts_.wallMs() + *offset - *captureMs;
            // Values outside this range are dropped. Slightly negative ones stay as they are in
            // the percentile window, but enter the ring as 0.
            if (e2e > -50 && e2e < 5000) {
                e2eWindow_.push_back(e2e);
                e2eRing_.push_back(std::max(e2e, 0.0));
                if (e2eRing_.size() > kMaxSamples) e2eRing_.pop_front();
            }
        }
    }

    ++framesThisWindow_;
    return closeWindowIfDue(now);
}

std::optional<ReceiverStatistics::ClosedWindow> ReceiverStatistics::noteTime() {
    const double now = facts_.monotonicSeconds();
    // The first call only opens the window, as there is no elapsed time to measure yet.
    if (!windowStart_) {
        windowStart_ = now;
        return std::nullopt;
    }
    if (facts_.takeCursorUpdates) cursorUpdatesThisWindow_ += facts_.takeCursorUpdates();
    return closeWindowIfDue(now);
}

// Needs windowStart_ to be set, which both callers ensure. The one-second minimum also keeps the
// divisions by elapsed away from zero.
std::optional<ReceiverStatistics::ClosedWindow> ReceiverStatistics::closeWindowIfDue(double now) {
    const double elapsed = now - *windowStart_;
    if (elapsed < 1.0) return std::nullopt;

    ClosedWindow closed;
    PerfStats& perf = closed.perf;
    perf.fps = truncated(double(framesThisWindow_) / elapsed);
    perf.mbps = double(bytesThisWindow_) * 8.0 / elapsed / 1'000'000.0;
    // The ring is not emptied at a close, so average and maximum can reach back over earlier
    // windows, unlike the stall count.
    perf.samples.assign(frameIntervals_.begin(), frameIntervals_.end());
    if (!perf.samples.empty()) {
        double sum = 0;
        for (double v : perf.samples) sum += v;
        perf.avgFrameMs = sum / double(perf.samples.size());
        perf.maxFrameMs = *std::max_element(perf.samples.begin(), perf.samples.end());
    }
    perf.stalls = stallsThisWindow_;
    perf.decodeFlushes = telemetry_ ? telemetry_->flushCount() : 0;
    perf.e2eP50 = percentile(e2eWindow_, 0.5);
    perf.e2eP95 = percentile(e2eWindow_, 0.95);
    perf.encodeP50 = percentile(encodeWindow_, 0.5);
    const SenderStreamFigures sender = facts_.senderFigures ? facts_.senderFigures() : SenderStreamFigures{};
    perf.rttMs = sender.rttMs;
    perf.e2eSamples.assign(e2eRing_.begin(), e2eRing_.end());
    if (facts_.transport) std::tie(perf.transport, perf.transportLabel) = facts_.transport();
    perf.cursorPerSec = truncated(double(cursorUpdatesThisWindow_) / elapsed);
    perf.senderDrops = sender.drops;
    perf.senderEncDrops = sender.encodeDrops;
    perf.senderNetDrops = sender.networkDrops;
    perf.senderPending = sender.pending;
    perf.inputP50 = sender.inputP50;
    perf.inputP95 = sender.inputP95;
    perf.capFps = sender.captureFps;
    perf.decodeP50 = telemetry_ ? percentile(telemetry_->decodeDurationsMs(), 0.5) : 0;
    if (shown_) {
        auto figures = shown_->take();
        perf.freezes = figures.freezes;
        // The record gets this window's freezes alone, while the sum carries over windows that
        // send no message.
        freezesSinceMessage_ += figures.freezes;
        shownAgeWindow_.insert(shownAgeWindow_.end(), figures.agesMs.begin(), figures.agesMs.end());
    }
    perf.shownAgeP50 = percentile(shownAgeWindow_, 0.5);
    perf.shownAgeP95 = percentile(shownAgeWindow_, 0.95);

    framesThisWindow_ = 0;
    bytesThisWindow_ = 0;
    stallsThisWindow_ = 0;
    cursorUpdatesThisWindow_ = 0;
    // Starts from now, not from the old start plus one second, so a late close is not followed by
    // short catch-up windows.
    windowStart_ = now;

    closed.message = makeStatsMessage(perf, now);
    // Cleared only after the message is built, since makeStatsMessage still reads the decode
    // durations and the freeze sum.
    if (closed.message) {
        e2eWindow_.clear();
        encodeWindow_.clear();
        shownAgeWindow_.clear();
        freezesSinceMessage_ = 0;
        if (telemetry_) telemetry_->clearDecodeDurations();
    }
    return closed;
}

std::optional<nlohmann::ordered_json> ReceiverStatistics::makeStatsMessage(const PerfStats& perf, double nowSeconds) {
    ++statsReportCounter_;
    int threshold = 5;
    if (auto announced = facts_.adaptiveAnnouncedAt ? facts_.adaptiveAnnouncedAt() : std::nullopt) {
        const double since = nowSeconds - *announced;
        if (std::isfinite(since) && since < 6.0) threshold = 2;
    }
    // The counter keeps its value when the threshold drops: at 3 when an announcement comes, the
    // next window makes it 4 and sends at once.
    if (statsReportCounter_ < threshold) return std::nullopt;
    statsReportCounter_ = 0;
    nlohmann::ordered_json message;
    message["type"] = "stats";
    message["transport"] = perf.transport;
    message["fps"] = perf.fps;
    // Keeps one decimal: 12.34 becomes 123.4, then 123, then 12.3.
    message["mbps"] = double(rounded(perf.mbps * 10)) / 10.0;
    message["e2e50"] = rounded(perf.e2eP50);
    message["e2e95"] = rounded(perf.e2eP95);
    // What is shown, beside the arrival figure: the age of the pictures when the window got them.
    message["age95"] = rounded(perf.shownAgeP95);
    message["enc50"] = rounded(perf.encodeP50);
    message["rtt"] = rounded(perf.rttMs);
    message["stalls"] = perf.stalls;
    // Freezes as a person sees them since the last message; "stalls" counts late arrivals in this window.
    message["freezes"] = freezesSinceMessage_;
    message["cur"] = perf.cursorPerSec;
    message["curLost"] = perf.cursorLost;
    message["inp50"] = rounded(perf.inputP50);
    message["capFps"] = perf.capFps;
    message["dec50"] = rounded(perf.decodeP50);
    message["ph50"] = rounded(perf.photonP50);
    message["ph95"] = rounded(perf.photonP95);
    message["offsetKnown"] = facts_.clockOffsetMs && facts_.clockOffsetMs().has_value();
    if (facts_.adaptiveTelemetry) {
        std::optional<double> decodeP95;
        if (telemetry_)
            if (auto durations = telemetry_->decodeDurationsMs(); !durations.empty()) decodeP95 = percentile(durations, 0.95);
        const auto keys = facts_.adaptiveTelemetry(decodeP95, nowSeconds);
        // Merged last, so a key already in the message is overwritten. The named variable keeps
        // the object alive while items() refers to it.
        for (const auto& [key, value] : keys.items()) message[key] = value;
    }
    return message;
}

}  // namespace velkora
