// The canvas a receiver's hello asks for: the hello's bytes are read and checked against the size and
// scale bounds as the sender does; an accepted hello gives the Window-mode canvas at each quality and the
// mirror and Extend capture sizes under its decode ceiling. Every canvas side is even and at least 64 and,
// when the ceiling allows 64, within it; a capture never grows past the display's pixels, stays within
// the ceiling, and carries the cap notice exactly when the ceiling made it smaller. The hello the receiver
// would write for the same size, scale and ceiling reads back to the same values and the same canvases.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/NumericPayloadReaders.h"
#include "receiver/hello/ReceiverHello.h"
#include "sender/handshake/HelloValidation.h"
#include "sender/video/DecodeCeiling.h"

namespace {

using namespace velkora;

void require(bool holds) {
    if (!holds) std::abort();
}

constexpr StreamQuality kQualities[] = {StreamQuality::best, StreamQuality::balanced, StreamQuality::fast};

bool even(int side) { return side % 2 == 0; }

std::optional<CaptureSize> ceiling(const DeviceHello& hello) {
    if (!hello.maxEncodeWide || !hello.maxEncodeHigh || *hello.maxEncodeWide < 1 || *hello.maxEncodeHigh < 1) return std::nullopt;
    const auto clamp = [](int64_t v) { return int(std::min<int64_t>(v, std::numeric_limits<int>::max())); };
    return CaptureSize{clamp(*hello.maxEncodeWide), clamp(*hello.maxEncodeHigh)};
}

void checkCanvas(const DeviceHello& hello) {
    const auto bound = ceiling(hello);
    // This desktop's pixels per point: as the device's own, or twice them, or more than any device states.
    for (const double pixelsPerPoint : {hello.scale, 2 * hello.scale, 16.0, 1.0})
        for (const auto quality : kQualities) {
            const CaptureSize canvas = windowCaptureSize(hello, quality, pixelsPerPoint);
            require(even(canvas.width) && even(canvas.height) && canvas.width >= 64 && canvas.height >= 64);
            require(canvas.width <= 32768 && canvas.height <= 32768);
            if (bound && bound->width >= 64 && bound->height >= 64) require(canvas.width <= bound->width && canvas.height <= bound->height);
            if (!(pixelsPerPoint <= hello.scale)) continue;
            // No more pixels than the device has, where this desktop has no more per point than it.
            const int fullWide = int(evenClampedDimension(double(hello.pixelsWide) * qualityScale(quality)));
            const int fullHigh = int(evenClampedDimension(double(hello.pixelsHigh) * qualityScale(quality)));
            require(canvas.width <= std::max(fullWide, 64) && canvas.height <= std::max(fullHigh, 64));
        }
}

// A capture of the display the hello describes, at `scale`: never larger than the display's pixels at
// that scale, within the ceiling when it applies, and the notice only for a capped one.
void checkCapture(const CeilingOutcome& outcome, int fullWide, int fullHigh, const DeviceHello& hello) {
    const bool capped = !(outcome.size == CaptureSize{fullWide, fullHigh});
    require(capped == outcome.logLine.has_value());
    if (!capped) return;
    const auto bound = ceiling(hello);
    require(bound.has_value());
    require(even(outcome.size.width) && even(outcome.size.height) && outcome.size.width >= 2 && outcome.size.height >= 2);
    require(outcome.size.width <= std::max(bound->width, 2) && outcome.size.height <= std::max(bound->height, 2));
    require(outcome.size.width <= fullWide && outcome.size.height <= fullHigh);
}

void checkCaptures(const DeviceHello& hello) {
    for (const double scale : {1.0, 0.75, 0.5}) {
        const int wide = int(evenClampedDimension(double(hello.pixelsWide) * scale));
        const int high = int(evenClampedDimension(double(hello.pixelsHigh) * scale));
        checkCapture(extendDisplayCaptureSize(hello.pixelsWide, hello.pixelsHigh, scale, &hello), wide, high, hello);
        const auto mirror = mirrorCaptureSize(hello.pixelsWide, hello.pixelsHigh, scale, &hello);
        const int mirrorWide = int(std::trunc(double(hello.pixelsWide) * scale)) & ~1;
        const int mirrorHigh = int(std::trunc(double(hello.pixelsHigh) * scale)) & ~1;
        checkCapture(mirror, mirrorWide, mirrorHigh, hello);
    }
}

// The receiver's own hello for the same display and ceiling, read back.
void checkWrittenAgain(const DeviceHello& hello) {
    ReceiverHelloFacts facts;
    facts.geometry.pixelsWide = int(hello.pixelsWide);
    facts.geometry.pixelsHigh = int(hello.pixelsHigh);
    facts.geometry.scale = hello.scale;
    facts.peerID = "peer";
    const auto fits = [](const std::optional<int64_t>& v) {
        return v && *v >= std::numeric_limits<int>::min() && *v <= std::numeric_limits<int>::max();
    };
    if (fits(hello.maxEncodeWide) && fits(hello.maxEncodeHigh)) {
        facts.maxEncodeWide = int(*hello.maxEncodeWide);
        facts.maxEncodeHigh = int(*hello.maxEncodeHigh);
    }
    const std::string written = makeReceiverHello(facts).dump();
    const auto again = decodeDeviceHello(written);
    require(again.has_value());
    require(checkHelloBounds(again).kind == HelloBoundsVerdict::Kind::accepted);
    require(again->pixelsWide == hello.pixelsWide && again->pixelsHigh == hello.pixelsHigh && again->scale == hello.scale);
    if (!facts.maxEncodeWide) return;
    require(again->maxEncodeWide == hello.maxEncodeWide && again->maxEncodeHigh == hello.maxEncodeHigh);
    for (const auto quality : kQualities) require(windowCaptureSize(*again, quality, 1.0) == windowCaptureSize(hello, quality, 1.0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto hello = decodeDeviceHello(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto verdict = checkHelloBounds(hello);
    if (verdict.kind != HelloBoundsVerdict::Kind::accepted) return 0;
    require(hello.has_value());
    checkCanvas(*hello);
    checkCaptures(*hello);
    checkWrittenAgain(*hello);
    return 0;
}
