#pragma once
// The receiver's measurements of the stream it shows: frames, bytes, frame intervals and stalls, the
// sender's encode times and the end-to-end latency, gathered per admitted frame; and, from the pictures
// shown (`ShownPictures`), the freezes a person sees and the age of what is shown. About once a second (with
// a frame, or on the clock's turn when none came) a window closes into a `PerfStats` record; every fifth
// window (every second one for 6 s after the sender announced adaptive streaming) the "stats" message for
// the sender is built as well, and the latency windows start afresh.
//
// Local intervals use the monotonic clock; values compared with the sender's time stamps use the wall
// clock. Receiver queue only.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "receiver/media/ReceiverVideoTelemetry.h"
#include "receiver/media/ShownPictures.h"

namespace velkora {

struct PerfStats {
    int64_t fps = 0;
    double mbps = 0;
    double avgFrameMs = 0;
    double maxFrameMs = 0;
    int64_t stalls = 0;
    int64_t decodeFlushes = 0;
    std::vector<double> samples;
    double e2eP50 = 0, e2eP95 = 0;
    double encodeP50 = 0;
    double rttMs = 0;
    std::vector<double> e2eSamples;
    std::string transport = "—";
    std::string transportLabel = "—";
    int64_t cursorPerSec = 0;
    int64_t cursorLost = 0;
    int64_t senderDrops = 0, senderEncDrops = 0, senderNetDrops = 0, senderPending = 0;
    double inputP50 = 0, inputP95 = 0;
    int64_t capFps = 0;
    double decodeP50 = 0;
    double photonP50 = 0, photonP95 = 0;
    // Since the last stats message: the age of the pictures shown (percentiles), as `e2eP50` and `e2eP95`
    // are of the frames' arrival; and the freezes of this window.
    double shownAgeP50 = 0, shownAgeP95 = 0;
    int64_t freezes = 0;
};

// The sender's own figures from its last "ping".
struct SenderStreamFigures {
    double rttMs = 0;
    int64_t drops = 0, encodeDrops = 0, networkDrops = 0, pending = 0;
    double inputP50 = 0, inputP95 = 0;
    int64_t captureFps = 0;
};

class ReceiverStatistics {
public:
    struct Facts {
        std::function<double()> wallMs;
        std::function<double()> monotonicSeconds;
        std::function<std::optional<double>()> clockOffsetMs;  // sender clock minus ours; none until measured
        std::function<std::pair<std::string, std::string>()> transport;  // route name and label; "—" unknown
        std::function<SenderStreamFigures()> senderFigures;
        std::function<int64_t()> takeCursorUpdates;
        // Monotonic seconds of the sender's last adaptive-streaming announcement.
        std::function<std::optional<double>()> adaptiveAnnouncedAt;
        // Each admitted frame (monotonic seconds), and the adaptive telemetry keys to merge into a "stats"
        // message (given the decode time's 95th percentile in ms when there were decodes); none: neither.
        std::function<void(double now)> adaptiveFrame;
        std::function<nlohmann::ordered_json(std::optional<double> decodeP95Ms, double now)> adaptiveTelemetry;
    };
    struct ClosedWindow {
        PerfStats perf;
        std::optional<nlohmann::ordered_json> message;  // "stats", when one is due
    };
    static constexpr size_t kMaxSamples = 120;
    static constexpr double kStallMs = 50;

    // `shown`: the pictures handed to the window; none: no freezes or ages are reported.
    ReceiverStatistics(Facts facts, std::shared_ptr<ReceiverVideoTelemetry> telemetry,
                       std::shared_ptr<ShownPictures> shown = nullptr);

    // One admitted frame; a window that closes with it is returned.
    std::optional<ClosedWindow> noteFrame(size_t bytes, std::optional<double> captureMs, std::optional<double> sendMs);
    // The clock's turn, about once a second while the stream is admitted: a window open for a second closes
    // without a frame, so a screen that stands still (and sends nothing) still tells its figures.
    std::optional<ClosedWindow> noteTime();
    // A new connection: its first frame records no interval.
    void resetForNewConnection();

    // 0 for no values; else the value at min(count - 1, floor(p × count)) of the sorted values.
    static double percentile(std::vector<double> values, double p);

private:
    std::optional<ClosedWindow> closeWindowIfDue(double now);
    std::optional<nlohmann::ordered_json> makeStatsMessage(const PerfStats& perf, double nowSeconds);

    const Facts facts_;
    const std::shared_ptr<ReceiverVideoTelemetry> telemetry_;
    const std::shared_ptr<ShownPictures> shown_;
    std::vector<double> shownAgeWindow_;  // since the last stats message
    int64_t freezesSinceMessage_ = 0;
    int64_t framesThisWindow_ = 0;
    uint64_t bytesThisWindow_ = 0;
    int64_t stallsThisWindow_ = 0;
    int64_t cursorUpdatesThisWindow_ = 0;
    std::optional<double> windowStart_;  // monotonic seconds
    std::optional<double> lastFrameAt_;  // monotonic seconds
    std::optional<double> lastCaptureMs_;  // the last frame's capture time, on the sender's clock
    std::deque<double> frameIntervals_;
    std::vector<double> e2eWindow_;
    std::vector<double> encodeWindow_;
    std::deque<double> e2eRing_;
    int64_t statsReportCounter_ = 0;
};

}  // namespace velkora
