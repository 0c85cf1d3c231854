/*
 * Decides how costly a move between two plans is and which capture size a scale really produces.
 * Sizing runs in two stages: `rawSize` scales the source to even sides, then `captureSize` shrinks
 * the result if it exceeds the receiver's box. The comparisons build on both stages, because
 * different scales can end at the same boxed size. `effectiveRasterSteps` uses them to thin a
 * ladder down to steps that make a visible difference in pixels.
 */
#include "adaptive/AdaptiveStreamingPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace velkora {

namespace {

// Rasters this close count as equal, so rounding in their arithmetic does not pass for a change.
constexpr double kPlanRasterTolerance = 1e-9;

// Drops the fraction, then the lowest bit: 1031.6 gives 1030. The caller must keep `side` within
// the int64_t range.
int64_t evenSide(double side) { return int64_t(side) & ~int64_t{1}; }

}  // namespace

std::string_view caseName(AdaptiveApplyPath path) {
    switch (path) {
        case AdaptiveApplyPath::none: return "none";
        case AdaptiveApplyPath::liveFPSUpdate: return "liveFPSUpdate";
        case AdaptiveApplyPath::encoderRebuild: return "encoderRebuild";
        case AdaptiveApplyPath::captureRestart: return "captureRestart";
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return "none";
}

std::string_view rawValue(AdaptiveStreamingPlan::Origin origin) {
    switch (origin) {
        case AdaptiveStreamingPlan::Origin::controller: return "controller";
        case AdaptiveStreamingPlan::Origin::dataSaver: return "dataSaver";
        case AdaptiveStreamingPlan::Origin::encoderOverload: return "encoderOverload";
    }
    return "controller";
}

std::string AdaptiveStreamingPlan::text() const {
    const std::string cap = fpsCap ? std::to_string(*fpsCap) + "fps" : "-";
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s %.3f\u00d7/%.1fMbps/%s", std::string(rawValue(origin)).c_str(),
                  rasterScale, double(bitrate) / 1'000'000.0, cap.c_str());
    return buffer;
}

// Tests the dearest change first and returns at once, so the path names the costliest difference
// and not the full list. From no plan to 0.75 at 6,000,000 is a capture restart although the bit
// rate differs too; from no plan to 1.0 at 18,000,000 with a cap of 30 is only a live update.
AdaptiveApplyPath applyPathForChange(const std::optional<AdaptiveStreamingPlan>& from,
                                     const std::optional<AdaptiveStreamingPlan>& to) {
    const double fromRaster = from ? from->rasterScale : AdaptiveStreamingPlan::kTodayRaster;
    const double toRaster = to ? to->rasterScale : AdaptiveStreamingPlan::kTodayRaster;
    // Compares the rasters themselves, not the pixel sizes they lead to; that finer question
    // belongs to `AdaptiveCaptureSizing`.
    if (std::fabs(fromRaster - toRaster) > kPlanRasterTolerance) return AdaptiveApplyPath::captureRestart;
    const int64_t fromBitrate = from ? from->bitrate : AdaptiveStreamingPlan::kTodayBitrate;
    const int64_t toBitrate = to ? to->bitrate : AdaptiveStreamingPlan::kTodayBitrate;
    if (fromBitrate != toBitrate) return AdaptiveApplyPath::encoderRebuild;
    const auto fromCap = from ? from->fpsCap : std::nullopt;
    const auto toCap = to ? to->fpsCap : std::nullopt;
    return fromCap == toCap ? AdaptiveApplyPath::none : AdaptiveApplyPath::liveFPSUpdate;
}

bool AdaptiveCaptureSizing::boxInForce() const { return maxWide && maxHigh && *maxWide > 0 && *maxHigh > 0; }

bool AdaptiveCaptureSizing::exceedsBox(const AdaptivePixelSize& size) const {
    // `boxInForce` has to come first, as it guards the two dereferences. A side equal to its limit
    // still fits.
    return boxInForce() && (size.width > *maxWide || size.height > *maxHigh);
}

std::optional<AdaptivePixelSize> AdaptiveCaptureSizing::rawSize(double scale) const {
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
    const double width = sourceWidth * scale;
    const double height = sourceHeight * scale;
    // Checked before rounding: the upper bound keeps the integer conversion in range, and the
    // lower one ensures that an even side is never 0.
    auto usable = [](double side) { return std::isfinite(side) && side >= 2 && side < 1'000'000; };
    if (!usable(width) || !usable(height)) return std::nullopt;
    return AdaptivePixelSize{evenSide(width), evenSide(height)};
}

std::optional<AdaptivePixelSize> AdaptiveCaptureSizing::captureSize(double scale) const {
    auto raw = rawSize(scale);
    if (!raw || !exceedsBox(*raw)) return raw;
    // The tighter of the two ratios, so that both sides fit: 4000 x 2000 in a box of 2000 x 1500
    // gives 0.5 and 0.75, takes 0.5 and ends at 2000 x 1000.
    const double f = std::min(double(*maxWide) / double(raw->width), double(*maxHigh) / double(raw->height));
    auto fit = [f](int64_t side, int64_t maximum) {
        // A side that reaches its limit takes the limit itself, rounded down to even, so
        // floating-point error cannot push it over; a limit of 1081 gives 1080.
        const int64_t fitted = double(side) * f >= double(maximum) ? evenSide(double(maximum)) : evenSide(double(side) * f);
        // Shrinking can round a thin side to 0: 4 * 0.25 = 1 becomes 0 and is raised to 2.
        return std::max<int64_t>(fitted, 2);
    };
    return AdaptivePixelSize{fit(raw->width, *maxWide), fit(raw->height, *maxHigh)};
}

bool AdaptiveCaptureSizing::sameCaptureSize(double a, double b) const {
    if (std::fabs(a - b) <= kPlanRasterTolerance) return true;
    const auto rawA = rawSize(a);
    const auto rawB = rawSize(b);
    // Two sizes beyond the box are both shrunk to its limit with the source's proportions, so they
    // count as the same even if rounding to even sides made them differ slightly.
    if (rawA && rawB && exceedsBox(*rawA) && exceedsBox(*rawB)) return true;
    const auto sizeA = captureSize(a);
    const auto sizeB = captureSize(b);
    // A scale without a usable size matches nothing here; two equal scales were already accepted
    // at the top.
    return sizeA && sizeB && *sizeA == *sizeB;
}

bool AdaptiveCaptureSizing::matchesCapture(int64_t width, int64_t height, double scale) const {
    const auto size = captureSize(scale);
    if (!size) return false;
    if (size->width == width && size->height == height) return true;
    const auto raw = rawSize(scale);
    // The 2-pixel slack applies only when the box shrank the size; an unboxed capture has to match
    // exactly.
    return raw && exceedsBox(*raw) && std::llabs(size->width - width) <= 2 && std::llabs(size->height - height) <= 2;
}

// Goes from the largest step down, so of several steps with one capture size the largest survives.
// With a 4000 x 2000 source, a today scale of 1 and a 3000 x 1500 box, 0.875 and 0.75 give the
// same capture as 1.0 and drop out, turning 0.5, 0.625, 0.75, 0.875, 1.0 into 0.5, 0.625, 1.0.
std::vector<double> effectiveRasterSteps(const std::vector<double>& rasterSteps, const AdaptiveCaptureSizing& sizing) {
    auto descending = rasterSteps;
    std::sort(descending.begin(), descending.end(), std::greater<>());
    std::vector<double> kept;
    for (double step : descending) {
        if (kept.empty()) {
            kept.push_back(step);
            continue;
        }
        // Steps are relative to today's capture, while the sizing functions expect a scale of the
        // source, hence the multiplication.
        const double keptScale = kept.back() * sizing.todayScale;
        const double stepScale = step * sizing.todayScale;
        if (sizing.sameCaptureSize(keptScale, stepScale)) continue;
        kept.push_back(step);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

}  // namespace velkora
