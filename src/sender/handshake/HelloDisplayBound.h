#pragma once
// The largest display a device's hello may have this computer build for it: the Window-mode canvas and
// the Extend display are made from the hello's size, so a hello beyond what the encoder and the desktop
// can serve is scaled down, keeping its proportions, before the session keeps it. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sender/handshake/DeviceHello.h"

namespace velkora {

// Per side, the larger of 4096 pixels and twice the widest (or tallest) of this computer's own displays.
// 4096 per side is what common hardware and software encoders take without a special profile; a larger
// desktop may still be served at up to twice its own displays, which is what a receiver at scale 2 shows
// of a desktop-sized window at full detail. Anything beyond would only cost memory (a canvas of
// 8192 x 8192 and its encoder take gigabytes) and show nothing a window on this desktop has.
// Whatever the sides, at most `kEncoderArea` pixels: the largest frame of H.264's level 5.2 (36,864
// macroblocks, 4096 x 2304), which hardware decoders take; a 4096 x 4096 canvas is almost twice that, and
// it and its encoder take most of a gigabyte.
struct HelloDisplayBound {
    static constexpr int64_t kEncoderSide = 4096;
    static constexpr int64_t kEncoderArea = int64_t(36864) * 256;
    int64_t wide = kEncoderSide;
    int64_t high = kEncoderSide;
    int64_t area = kEncoderArea;
    bool operator==(const HelloDisplayBound&) const = default;
};

struct LocalDisplaySize {
    int64_t wide = 0;
    int64_t high = 0;
};

// `pixelsPerPoint`: what an Extend display made for the hello takes. That display has half the hello's
// pixels as points, so beyond two pixels per point it outgrows the hello, and the bound on the hello
// shrinks by as much (rounded down) to keep the display within it; the canvas is then smaller than it
// could be, which a receiver shows scaled.
HelloDisplayBound helloDisplayBound(const std::vector<LocalDisplaySize>& displays, double pixelsPerPoint = 2);

struct BoundedHello {
    DeviceHello hello;
    // The one line that says the size was scaled down; none when it was already within the bound.
    std::optional<std::string> clampedLine;
};

// A hello whose width or height lies beyond `bound` has both sides scaled by the one ratio that brings the
// farther side onto the bound (rounded down, at least 1), and one still larger than the bound's area by
// the ratio that brings it within it; a hello within the bound, or of no size, is kept as it is. Every
// other member stays as the device sent it.
BoundedHello boundHelloDisplay(DeviceHello hello, HelloDisplayBound bound);

}  // namespace velkora
