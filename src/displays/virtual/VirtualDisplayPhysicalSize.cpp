/*
 * Works out a display's size in millimetres by scaling, capping and growing both sides by common
 * factors, so the shape holds up to rounding.
 */
#include "displays/virtual/VirtualDisplayPhysicalSize.h"

#include <algorithm>
#include <cmath>

namespace velkora {

PhysicalSize virtualDisplayPhysicalSize(long wide, long high) {
    constexpr double unitsPerMillimetre = 4.5;
    constexpr double cap = 1200, minimumWidth = 180, minimumArea = 20000;
    // A value that is already whole, up to floating-point error, is not pushed to the next millimetre.
    constexpr double wholeSlack = 0.000000001;

    double width = (wide > 0 && high > 0 ? double(wide) : 960.0) / unitsPerMillimetre;
    double height = (wide > 0 && high > 0 ? double(high) : 600.0) / unitsPerMillimetre;
    const double longest = std::max(width, height);
    if (longest > cap) {
        width = std::min(cap, width * cap / longest);
        height = std::min(cap, height * cap / longest);
    }
    // One factor meets both minimums: 450 x 900 gives 100 x 200 mm, the width asks for 1.8 and the
    // area for 1, so the result is 180 x 360.
    const double grow = std::max({1.0, minimumWidth / width, std::sqrt(minimumArea / (width * height))});
    width = std::max(minimumWidth, std::ceil(width * grow - wholeSlack));
    height = std::max(1.0, std::ceil(height * grow - wholeSlack));
    if (width * height < minimumArea) height = std::ceil(minimumArea / width);
    return {width, height};
}

}  // namespace velkora
