#include "sender/handshake/HelloDisplayBound.h"

#include <algorithm>
#include <cmath>

namespace velkora {

HelloDisplayBound helloDisplayBound(const std::vector<LocalDisplaySize>& displays, double pixelsPerPoint) {
    HelloDisplayBound bound;
    for (const LocalDisplaySize& display : displays) {
        bound.wide = std::max(bound.wide, 2 * std::clamp<int64_t>(display.wide, 0, INT32_MAX));
        bound.high = std::max(bound.high, 2 * std::clamp<int64_t>(display.high, 0, INT32_MAX));
    }
    if (std::isfinite(pixelsPerPoint) && pixelsPerPoint > 2) {
        bound.wide = std::max<int64_t>(1, int64_t(std::floor(double(bound.wide) * 2 / pixelsPerPoint)));
        bound.high = std::max<int64_t>(1, int64_t(std::floor(double(bound.high) * 2 / pixelsPerPoint)));
        const double shrink = 2 / pixelsPerPoint;
        bound.area = std::max<int64_t>(1, int64_t(std::floor(double(bound.area) * shrink * shrink)));
    }
    return bound;
}

BoundedHello boundHelloDisplay(DeviceHello hello, HelloDisplayBound bound) {
    const int64_t wide = hello.pixelsWide, high = hello.pixelsHigh;
    using Wide = __int128;
    const bool beyondSides = wide > bound.wide || high > bound.high;
    if (wide <= 0 || high <= 0 || (!beyondSides && Wide(wide) * high <= bound.area)) return {std::move(hello), std::nullopt};
    int64_t w = wide, h = high;
    if (beyondSides) {
        // The side farther beyond its bound lands on it exactly; the other follows by the same ratio. Whole
        // numbers keep the ratio exact (a square stays square).
        const bool wideDecides = Wide(wide) * bound.high >= Wide(high) * bound.wide;
        auto follow = [](int64_t side, int64_t to, int64_t from) {
            return std::max<int64_t>(1, int64_t(Wide(side) * to / from));
        };
        w = wideDecides ? bound.wide : follow(wide, bound.high, high);
        h = wideDecides ? follow(high, bound.wide, wide) : bound.high;
    }
    if (Wide(w) * h > bound.area) {
        // Both sides by the square root of the areas' ratio, rounded down until the area fits.
        const double ratio = std::sqrt(double(bound.area) / (double(w) * double(h)));
        int64_t w2 = std::max<int64_t>(1, int64_t(std::floor(double(w) * ratio + 1e-6)));
        int64_t h2 = std::max<int64_t>(1, int64_t(std::floor(double(h) * ratio + 1e-6)));
        while (Wide(w2) * h2 > bound.area) {
            // The side now the larger against the other's proportion gives way.
            if (w2 > 1 && (Wide(w2) * h >= Wide(h2) * w || h2 == 1)) --w2;
            else --h2;
        }
        w = w2;
        h = h2;
    }
    hello.pixelsWide = w;
    hello.pixelsHigh = h;
    std::string line = "hello: device display " + std::to_string(wide) + "x" + std::to_string(high) +
                       " is beyond what this computer serves (" + std::to_string(bound.wide) + "x" +
                       std::to_string(bound.high) + ", " + std::to_string(bound.area) + " pixels) \u2014 using " +
                       std::to_string(hello.pixelsWide) + "x" + std::to_string(hello.pixelsHigh);
    return {std::move(hello), std::move(line)};
}

}  // namespace velkora
