#pragma once
// Recognises a circle drawn with the pointer during one drag. It keeps a bounded path of samples, finds
// the newest arc turning steadily one way, fits a circle to it (algebraic least squares on centred
// coordinates), and accepts a round, closed, steady circle of a plausible size drawn over a minimum time.
// Once recognised it latches, so circling on the same way does not fire again, until the pointer turns
// back a quarter turn, leaves the circle, stops circling or pauses. Positions are points of the view
// (y grows downwards), times seconds handed in with each sample, angles radians. A plain value: every
// field compares exactly.
#include <optional>
#include <vector>

namespace velkora {

struct WorkspaceCircleGesture {
    struct Point {
        double x = 0, y = 0, t = 0;
        double heading = 0;  // direction of the step that reached this point, unwrapped along the path
        double length = 0;   // path length from the first recorded point
        bool operator==(const Point&) const = default;
    };
    struct Circle {
        double x = 0, y = 0, r = 0;
        bool operator==(const Circle&) const = default;
    };
    // A heading that increases (atan2 in the view's coordinates) turns clockwise.
    enum class Turn { clockwise, counterclockwise };
    struct Fit {
        Circle circle;
        double rms = 0;
    };

    static constexpr size_t kPathCapacity = 180;

    double requiredTurn = 7.853981633974483;
    double minimumDuration = 1.0;
    double minRadius = 12;
    double maxRadius = 150;
    double minStep = 8;
    double maxStepTurn = 1.75;
    double quiet = 0.3;
    double fitTolerance = 0.25;
    double compactness = 1.35;
    double closeTolerance = 0.5;
    double roundness = 0.6;
    double steadiness = 0.8;
    // The turn from which progress shows: three eighths of a turn, so the ring says the circle is seen
    // within its first turn (a zigzag never turns as far one way); it grows with the turn drawn.
    double showTurn = 2.356194490192345;
    double leaveRadii = 1.5;
    double stallRadii = 3;

    std::vector<Point> path;
    std::optional<double> since;
    std::optional<Turn> latched;
    std::optional<Circle> latchedCircle;
    double latchedRadius = 0;
    double progress = 0;  // 0...1: the share of the required turn drawn (and of the time); valid after every add

    bool operator==(const WorkspaceCircleGesture&) const = default;

    // The same tuning with a cleared state.
    WorkspaceCircleGesture reset() const;
    // Records one sample; true exactly when a circle is recognised with it.
    bool add(double x, double y, double t);

    // The centred least-squares circle through at least four points; none when they are collinear.
    static std::optional<Fit> fitCircle(const std::vector<Point>& points, size_t first, size_t end);

private:
    struct Winding {
        size_t start = 0;
        double turn = 0;
        Turn direction = Turn::clockwise;
        bool full = false;
    };
    struct ArcFit {
        Circle circle;
        bool confirmed = false;
    };
    struct Gap {
        double distance = 0;
        size_t index = 0;
    };

    void append(const Point& point);
    void clearLatch();
    bool evaluate(double now);
    std::optional<Winding> winding() const;
    void releaseLatchIfLeft(Turn direction, double turn);
    std::optional<ArcFit> fitArc(const Winding& w) const;
    std::optional<Gap> closureGap(double sign) const;
    std::optional<double> recentSweep(const Circle& centre, double sign, double window) const;
    double loopRoundness(size_t first) const;
};

}  // namespace velkora
