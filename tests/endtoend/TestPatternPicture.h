#pragma once
// The sender's test pattern as the receiver's window shows it: how much of the picture is white, where the
// blue square and the counter are.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndRig.h"

namespace velkora::testing {

// What the receiver's picture of the sender's test pattern shows: a white field, a blue square and a black
// counter at the top. Places are parts of the picture's width and height.
struct PatternReading {
    double white = 0;      // of the whole picture
    double whiteEdges = 0;  // of the strips along its left, right and bottom edges (which the counter never reaches)
    std::optional<std::pair<double, double>> square;  // the blue square's middle
    std::optional<double> counterMiddle;              // across, half way between the counter's first and last column
};
inline PatternReading readTestPattern(const Image& image) {
    PatternReading reading;
    const auto isWhite = [](const uint8_t* p) { return p[0] > 215 && p[1] > 215 && p[2] > 215; };
    const auto isBlue = [](const uint8_t* p) { return p[2] > 170 && p[0] < 100 && p[1] > 50 && p[1] < 190; };
    const auto isBlack = [](const uint8_t* p) { return p[0] < 70 && p[1] < 70 && p[2] < 70; };
    const int inset = std::max(1, image.width / 100), strip = std::max(2, image.width / 30);
    size_t white = 0, edges = 0, whiteOnEdges = 0, blue = 0;
    double blueX = 0, blueY = 0;
    std::vector<int> blackInColumn(size_t(image.width), 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.at(x, y);
            const bool onEdge = y >= inset && y < image.height - inset &&
                                ((x >= inset && x < inset + strip) || (x < image.width - inset && x >= image.width - inset - strip) ||
                                 (x >= inset && x < image.width - inset && y >= image.height - inset - strip));
            if (isWhite(p)) ++white;
            if (onEdge) {
                ++edges;
                if (isWhite(p) || isBlue(p)) ++whiteOnEdges;
            }
            if (isBlue(p)) {
                ++blue;
                blueX += x;
                blueY += y;
            }
            if (isBlack(p) && y < image.height / 5) ++blackInColumn[size_t(x)];
        }
    reading.white = double(white) / (double(image.width) * image.height);
    reading.whiteEdges = edges ? double(whiteOnEdges) / double(edges) : 0;
    // The square is 140 points a side on a display some thousand points wide: far more than stray pixels.
    if (blue * 400 > size_t(image.width) * size_t(image.height))
        reading.square = std::pair{blueX / double(blue) / image.width, blueY / double(blue) / image.height};
    std::optional<int> first, last;
    for (int x = 0; x < image.width; ++x)
        if (blackInColumn[size_t(x)] >= 2) {
            if (!first) first = x;
            last = x;
        }
    if (first) reading.counterMiddle = (*first + *last) / 2.0 / image.width;
    return reading;
}
inline std::string describeReading(const PatternReading& r) {
    std::ostringstream text;
    text << "white " << r.white << ", edges white " << r.whiteEdges;
    if (r.square) text << ", square at (" << r.square->first << ", " << r.square->second << ")";
    if (r.counterMiddle) text << ", counter's middle at " << *r.counterMiddle;
    return text.str();
}
// The pattern fills the picture: white all over but for the square and the counter, whose middle is the
// picture's.
inline bool fillsThePicture(const PatternReading& r) {
    return r.white > 0.85 && r.whiteEdges > 0.85 && r.square && r.counterMiddle && std::abs(*r.counterMiddle - 0.5) < 0.03;
}


// Waits (up to 30 s) until `picture` shows the pattern filling it; half a second later it shows it again,
// the square elsewhere. `context` tells what happened around, on a failure.
inline void expectMovingTestPattern(const std::function<std::optional<Image>()>& picture,
                                    const std::function<std::string()>& context) {
    using namespace std::chrono_literals;
    std::optional<Image> first;
    PatternReading before;
    for (int i = 0; i < 300; ++i) {
        if ((first = picture()) && fillsThePicture(before = readTestPattern(*first))) break;
        first.reset();
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(first) << "the window never showed the pattern filling the display: " << describeReading(before) << "\n"
                       << context();
    std::this_thread::sleep_for(500ms);
    auto second = picture();
    ASSERT_TRUE(second);
    const PatternReading after = readTestPattern(*second);
    ASSERT_TRUE(fillsThePicture(after)) << describeReading(after);
    const double moved = std::hypot(after.square->first - before.square->first, after.square->second - before.square->second);
    EXPECT_GT(moved, 0.01) << describeReading(before) << " then " << describeReading(after);
}

}  // namespace velkora::testing
