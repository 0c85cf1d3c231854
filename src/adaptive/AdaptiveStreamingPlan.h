#pragma once
// What adaptive streaming asks of the sender: a plan (raster, bit rate, an optional frame-rate cap and
// where it came from), the cheapest way to get from one plan to the next, and the capture sizing that
// judges a raster change by the pixel size it gives, since two rasters of the same capture size need
// no restart. Pure values; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

// Cheapest first.
enum class AdaptiveApplyPath : uint8_t { none, liveFPSUpdate, encoderRebuild, captureRestart };

// The case name: "none", "liveFPSUpdate", "encoderRebuild", "captureRestart".
std::string_view caseName(AdaptiveApplyPath path);

struct AdaptiveStreamingPlan {
    // `encoderOverload`: the encoder's own brake, in a stream the controller does not manage.
    enum class Origin : uint8_t { controller, dataSaver, encoderOverload };

    double rasterScale = 1.0;  // of today's capture size
    int64_t bitrate = 0;       // bits per second
    std::optional<int> fpsCap;  // none: adaptive streaming sets no cap
    Origin origin = Origin::controller;
    bool operator==(const AdaptiveStreamingPlan&) const = default;

    // "controller 0.875×/15.0Mbps/60fps"; a plan without a cap ends in "-".
    std::string text() const;

    // Where a rule compares a plan with no plan, no plan is the stream as configured.
    static constexpr double kTodayRaster = 1.0;
    static constexpr int64_t kTodayBitrate = 18'000'000;
};

std::string_view rawValue(AdaptiveStreamingPlan::Origin origin);

// The apply path from `from` to `to` (either may be none): a raster change restarts the capture, a bit-rate
// change rebuilds the encoder, a changed cap is a live frame-rate update.
AdaptiveApplyPath applyPathForChange(const std::optional<AdaptiveStreamingPlan>& from,
                                     const std::optional<AdaptiveStreamingPlan>& to);

struct AdaptivePixelSize {
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const AdaptivePixelSize&) const = default;
};

// How the sender sizes a capture: the source at scale 1, the scale it uses without adaptive raster, and the
// largest box the receiver decodes (in force only when both sides are present and positive).
struct AdaptiveCaptureSizing {
    double sourceWidth = 0;
    double sourceHeight = 0;
    double todayScale = 1.0;
    std::optional<int64_t> maxWide;
    std::optional<int64_t> maxHigh;
    bool operator==(const AdaptiveCaptureSizing&) const = default;

    // The even size of the source at `scale`; none for a scale that is not positive and finite or a side
    // outside 2 ... 999,999.
    std::optional<AdaptivePixelSize> rawSize(double scale) const;
    // `rawSize` fitted into the box, keeping its proportions.
    std::optional<AdaptivePixelSize> captureSize(double scale) const;
    bool sameCaptureSize(double a, double b) const;
    // Whether a running capture of width x height is the one `scale` asks for (within 2 pixels when the box
    // fitted it).
    bool matchesCapture(int64_t width, int64_t height, double scale) const;

private:
    bool boxInForce() const;
    bool exceedsBox(const AdaptivePixelSize& size) const;
};

// The raster steps that give distinct capture sizes at today's scale, ascending.
std::vector<double> effectiveRasterSteps(const std::vector<double>& rasterSteps, const AdaptiveCaptureSizing& sizing);

// Adaptive streaming's view of the capture raster, as the sender's capture rebuilds ask it.
class AdaptiveRasterPlan {
public:
    virtual ~AdaptiveRasterPlan() = default;
    // The planned raster needs a capture of another size than the one running at `sourceScale`.
    virtual bool captureNeedsRestart(double sourceScale) = 0;
    // The capture is given the planned raster now (`uptimeSeconds` of the system): restarted, or resized
    // live; either is spaced from the next like a restart.
    virtual void noteCaptureRestart(double uptimeSeconds) = 0;
};

}  // namespace velkora
