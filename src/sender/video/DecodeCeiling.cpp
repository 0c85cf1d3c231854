#include "sender/video/DecodeCeiling.h"

#include <algorithm>
#include <cmath>

#include "foundation/NumericPayloadReaders.h"
#include "sender/handshake/DeviceHello.h"

namespace velkora {

namespace {

int64_t evenDown(int64_t value) { return value - (value % 2 + 2) % 2; }

// Scales (w, h) down by the smaller of the two ratios to the ceiling; a side the ratio leaves above its
// bound takes the bound itself. Every side is even and at least 2.
CaptureSize fitUnder(CaptureSize size, int64_t maxWide, int64_t maxHigh) {
    const double r = std::min(double(maxHigh) / size.height, double(maxWide) / size.width);
    auto side = [r](int current, int64_t bound) {
        const double scaled = current * r;
        const int64_t value = double(bound) > scaled ? evenDown(int64_t(std::trunc(scaled))) : evenDown(bound);
        return int(std::max<int64_t>(2, value));
    };
    return {side(size.width, maxWide), side(size.height, maxHigh)};
}

std::string ceilingText(std::optional<int64_t> wide, std::optional<int64_t> high) {
    return std::to_string(wide.value_or(0)) + "x" + std::to_string(high.value_or(0));
}

std::string sizeText(CaptureSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

}  // namespace

double qualityScale(StreamQuality quality) {
    switch (quality) {
        case StreamQuality::best: return 1.0;
        case StreamQuality::balanced: return 0.75;
        case StreamQuality::fast: return 0.5;
    }
    return 1.0;
}

CeilingOutcome mirrorCaptureSize(int64_t pixelsWide, int64_t pixelsHigh, double scale, const DeviceHello* hello) {
    const int64_t n = int64_t(std::trunc(double(pixelsWide) * scale));
    const int64_t m = int64_t(std::trunc(double(pixelsHigh) * scale));
    CeilingOutcome outcome{{int(evenDown(n)), int(evenDown(m))}, std::nullopt};
    if (!hello || !hello->maxEncodeWide || !hello->maxEncodeHigh) return outcome;
    const int64_t maxWide = *hello->maxEncodeWide, maxHigh = *hello->maxEncodeHigh;
    if (maxWide < 1 || maxHigh < 1 || n < 2 || m < 2) return outcome;
    if (!(maxWide < outcome.size.width || maxHigh < outcome.size.height)) return outcome;
    outcome.size = fitUnder(outcome.size, maxWide, maxHigh);
    outcome.logLine = "mirror stream capped at " + sizeText(outcome.size) + " by the receiver's decode ceiling " +
                      ceilingText(maxWide, maxHigh);
    return outcome;
}

namespace {

// `full` fitted under the hello's decode limits, when it has both, both are positive and `full` exceeds one.
CaptureSize underDecodeLimits(CaptureSize full, const DeviceHello* hello) {
    if (!hello || !hello->maxEncodeWide || !hello->maxEncodeHigh) return full;
    const int64_t maxWide = *hello->maxEncodeWide, maxHigh = *hello->maxEncodeHigh;
    if (maxWide < 1 || maxHigh < 1 || full.width <= 0 || full.height <= 0) return full;
    if (!(maxWide < full.width || maxHigh < full.height)) return full;
    return fitUnder(full, maxWide, maxHigh);
}

}  // namespace

CeilingOutcome extendDisplayCaptureSize(int64_t pixelsWide, int64_t pixelsHigh, double scale, const DeviceHello* hello) {
    const CaptureSize full{int(evenClampedDimension(double(pixelsWide) * scale)),
                           int(evenClampedDimension(double(pixelsHigh) * scale))};
    CeilingOutcome outcome{underDecodeLimits(full, hello), std::nullopt};
    if (!(outcome.size == full))
        outcome.logLine = "stream capped at " + sizeText(outcome.size) + " by the receiver's decode ceiling " +
                          ceilingText(hello->maxEncodeWide, hello->maxEncodeHigh);
    return outcome;
}

namespace {
constexpr double kLargestCanvasSide = 32768;
}  // namespace

CaptureSize windowCaptureSize(const DeviceHello& hello, StreamQuality quality, double pixelsPerPoint) {
    // A stated scale or pixels per point out of reason leaves the device's pixels as they are.
    const bool sane = std::isfinite(hello.scale) && hello.scale > 0 && std::isfinite(pixelsPerPoint) && pixelsPerPoint > 0;
    double scale = qualityScale(quality) * (sane ? pixelsPerPoint / hello.scale : 1.0);
    // Never a side beyond the largest a device may announce: a device stating a small scale does not make
    // this computer compose a picture many times the size of any screen.
    const double longest = double(std::max<int64_t>({hello.pixelsWide, hello.pixelsHigh, 1}));
    scale = std::min(scale, kLargestCanvasSide / longest);
    // A side the device leaves at nothing still gets the smallest canvas side before the decode limit is
    // applied, so the other side is fitted under the limit as well.
    constexpr int kSmallestSide = 64;
    const CaptureSize full{std::max(kSmallestSide, int(evenClampedDimension(double(hello.pixelsWide) * scale))),
                           std::max(kSmallestSide, int(evenClampedDimension(double(hello.pixelsHigh) * scale)))};
    const CaptureSize fitted = underDecodeLimits(full, &hello);
    return {std::max(fitted.width, kSmallestSide), std::max(fitted.height, kSmallestSide)};
}

}  // namespace velkora
