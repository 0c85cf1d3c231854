#pragma once
// Pixel work of the workspace compositor, on the CPU: solid fills, dimming, and drawing a crop of a BGRA
// picture through an affine map (any rotation, scale and offset) with bilinear sampling; a picture shrunk
// to less than one half along an axis is first halved along it by an exact 2:1 box, as often as needed,
// so that its fine lines do not alias. Coordinates are pixels from the top left. Captured pictures count
// as opaque. Nothing is allocated but the halved pictures, into buffers each thread keeps.
#include <cstdint>
#include <vector>

#include "platform/capture/PixelBuffer.h"

namespace velkora {

struct PaintRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    PaintRect intersected(const PaintRect& other) const;
    bool operator==(const PaintRect&) const = default;
};

struct PaintColour {
    uint8_t blue = 0, green = 0, red = 0;
};

// Maps a source picture's pixel coordinates to the target's: target = origin + x × column + y × row.
struct PaintAffine {
    double originX = 0, originY = 0;
    double xx = 1, xy = 0;  // where one source pixel along x goes
    double yx = 0, yy = 1;  // where one source pixel along y goes
    bool operator==(const PaintAffine&) const = default;
};

struct PaintTarget {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};

void fillRect(const PaintTarget& target, const PaintRect& rect, PaintColour colour);
// Darkens every pixel of `rect` to `keep`/256 of its colour (black drawn over it with the rest as alpha).
void darkenRect(const PaintTarget& target, const PaintRect& rect, int keep);
// Fills `rect` but for the parts `holes` cover.
void fillAround(const PaintTarget& target, const PaintRect& rect, const std::vector<PaintRect>& holes, PaintColour colour);
// The parts of `rect` no hole covers, as rectangles that do not overlap (into `pieces`, emptied first).
void piecesAround(const PaintRect& rect, const std::vector<PaintRect>& holes, std::vector<PaintRect>& pieces);
// True when drawing `crop` of `source` through `map` writes every pixel of `clip`.
bool pictureCovers(const PaintRect& clip, const PixelBuffer& source, double cropX, double cropY, double cropWidth,
                   double cropHeight, const PaintAffine& map);
// The same for a source of that size.
bool pictureCovers(const PaintRect& clip, int sourceWidth, int sourceHeight, double cropX, double cropY, double cropWidth,
                   double cropHeight, const PaintAffine& map);
// Draws `crop` of `source` through `map`, only within `clip`; pixels the crop does not reach stay.
// A map that shrinks an axis to less than one half halves the crop along it first (each halved pixel
// the rounded mean of the two it covers; past the crop's far edge its edge pixel counts again).
void drawPicture(const PaintTarget& target, const PaintRect& clip, const PixelBuffer& source, double cropX,
                 double cropY, double cropWidth, double cropHeight, const PaintAffine& map);

}  // namespace velkora
