#pragma once
// Pointer samples drawn as a turtle, for feeding the circle recogniser and what drives it: each step
// moves a fixed length along a chord of the arc being drawn and takes a fixed time, so every stream is
// exactly repeatable.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace velkora::testing {

struct Sample {
    double x, y, t;
};

// A turn > 0 bends clockwise in the view's coordinates, whose y axis points down.
struct Strokes {
    double x = 200, y = 200, heading = 0, t = 0;
    double step = 10, interval = 0.03;
    std::vector<Sample> samples{{200, 200, 0}};

    Strokes& arc(double radius, double turn) {
        const int steps = std::max(1, static_cast<int>(std::ceil(std::abs(turn) * radius / step)));
        const double each = turn / steps;
        const double chord = 2 * radius * std::sin(std::abs(each) / 2);
        for (int i = 0; i < steps; ++i) move(each, chord);
        return *this;
    }
    Strokes& line(double length) {
        const int steps = std::max(1, static_cast<int>(std::ceil(length / step)));
        for (int i = 0; i < steps; ++i) move(0, length / steps);
        return *this;
    }
    Strokes& zigzag(double angle, int legs, int stepsPerLeg) {
        for (int leg = 0; leg < legs; ++leg)
            for (int i = 0; i < stepsPerLeg; ++i) move(i == 0 ? (leg % 2 ? -2 * angle : 2 * angle) : 0, step);
        return *this;
    }
    Strokes& pause(double seconds) {
        t += seconds;
        return *this;
    }
    // The centre of a circle of the radius that the next clockwise (or counterclockwise) arc would draw.
    std::pair<double, double> centre(double radius, bool clockwise) const {
        const double side = heading + (clockwise ? std::numbers::pi / 2 : -std::numbers::pi / 2);
        return {x + radius * std::cos(side), y + radius * std::sin(side)};
    }

private:
    void move(double turn, double length) {
        heading += turn / 2;
        x += length * std::cos(heading);
        y += length * std::sin(heading);
        heading += turn / 2;
        t += interval;
        samples.push_back({x, y, t});
    }
};

}  // namespace velkora::testing
