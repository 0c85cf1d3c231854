#pragma once
// Points and rectangles in the desktop's global coordinates: x grows to the right, y downwards, and the
// main display's top-left corner is (0, 0). Rectangles compare exactly, field by field.
#include <algorithm>
#include <cstdint>

namespace velkora {

using DisplayID = uint32_t;  // 0 is no display

struct DisplayPoint {
    double x = 0;
    double y = 0;
    bool operator==(const DisplayPoint&) const = default;
};

struct DisplaySize {
    double width = 0;
    double height = 0;
    bool operator==(const DisplaySize&) const = default;
};

struct DisplayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const DisplayRect&) const = default;

    double minX() const { return std::min(x, x + width); }
    double maxX() const { return std::max(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxY() const { return std::max(y, y + height); }
    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }
    DisplayPoint origin() const { return {x, y}; }
    DisplaySize size() const { return {width, height}; }
    bool isEmpty() const { return !(width != 0 && height != 0); }
    // Half-open: the right and bottom edges are outside.
    bool contains(DisplayPoint p) const {
        return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
};

}  // namespace velkora
