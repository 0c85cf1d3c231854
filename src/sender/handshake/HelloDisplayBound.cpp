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
    }
    return bound;
}

BoundedHello boundHelloDisplay(DeviceHello hello, HelloDisplayBound bound) {
    const int64_t wide = hello.pixelsWide, high = hello.pixelsHigh;
    if (wide <= 0 || high <= 0 || (wide <= bound.wide && high <= bound.high)) return {std::move(hello), std::nullopt};
    // The side farther beyond its bound lands on it exactly; the other follows by the same ratio. Whole
    // numbers keep the ratio exact (a square stays square).
    using Wide = __int128;
    const bool wideDecides = Wide(wide) * bound.high >= Wide(high) * bound.wide;
    auto follow = [](int64_t side, int64_t to, int64_t from) {
        return std::max<int64_t>(1, int64_t(Wide(side) * to / from));
    };
    hello.pixelsWide = wideDecides ? bound.wide : follow(wide, bound.high, high);
    hello.pixelsHigh = wideDecides ? follow(high, bound.wide, wide) : bound.high;
    std::string line = "hello: device display " + std::to_string(wide) + "x" + std::to_string(high) +
                       " is beyond what this computer serves (" + std::to_string(bound.wide) + "x" +
                       std::to_string(bound.high) + ") \u2014 using " + std::to_string(hello.pixelsWide) + "x" +
                       std::to_string(hello.pixelsHigh);
    return {std::move(hello), std::move(line)};
}

}  // namespace velkora
