/*
 * Turns a stream of pointer samples into a yes or no for a finished circle, plus a progress value.
 * add filters samples by distance, pause and sharp corner, stores the rest with unwrapped
 * headings, and hands over to evaluate. There winding picks the newest stretch turning one way,
 * releaseLatchIfLeft may drop an earlier recognition, and fitArc tests the shape. The helpers
 * share the path and read its differences in heading and length, so the path's order and
 * unwrapping must hold. Indices into the path last for one evaluation, since append may drop
 * points from the front.
 */
#include "workspace/layout/WorkspaceCircleGesture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velkora {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTiny = 0.000000001;

// Into (-pi, pi]. Headings are unwrapped and grow without bound while circling goes on, so a far angle
// is first reduced in one step rather than by thousands of turns.
double wrapped(double angle) {
    // std::remainder yields a value in [-pi, pi], so the loops below then have at most the -pi end
    // to move to pi.
    if (std::abs(angle) > 4 * kPi) angle = std::remainder(angle, 2 * kPi);
    while (angle > kPi) angle -= 2 * kPi;
    while (angle <= -kPi) angle += 2 * kPi;
    return angle;
}

// Multiplying an angle difference by this makes progress in the given direction positive, so
// callers can compare against one threshold for both directions.
double signOf(WorkspaceCircleGesture::Turn turn) { return turn == WorkspaceCircleGesture::Turn::clockwise ? 1 : -1; }

double distance(double ax, double ay, double bx, double by) { return std::hypot(bx - ax, by - ay); }

// Sum of the signed steps of the points' angle about the centre, and the share of backward steps.
std::pair<double, double> sweepAround(const std::vector<WorkspaceCircleGesture::Point>& points, size_t first,
                                      const WorkspaceCircleGesture::Circle& centre, double sign) {
    double sweep = 0;
    size_t backward = 0;
    const size_t end = points.size();
    double previous = std::atan2(points[first].y - centre.y, points[first].x - centre.x);
    for (size_t k = first + 1; k < end; ++k) {
        const double theta = std::atan2(points[k].y - centre.y, points[k].x - centre.x);
        // Wrapping each step keeps the sum right where atan2 jumps: from 3.1 to -3.1 the raw
        // difference is -6.2, but the step counted is about 0.083.
        const double step = wrapped(theta - previous) * sign;
        sweep += step;
        if (step < 0) ++backward;
        previous = theta;
    }
    // The first point yields no step, so 11 points give 10 steps; the lower bound of 1 avoids
    // dividing by zero for a single point.
    const double steps = std::max<double>(1, static_cast<double>(end - first) - 1);
    return {sweep, static_cast<double>(backward) / steps};
}

}  // namespace

WorkspaceCircleGesture WorkspaceCircleGesture::reset() const {
    WorkspaceCircleGesture cleared = *this;
    cleared.path.clear();
    cleared.since.reset();
    cleared.latched.reset();
    cleared.latchedCircle.reset();
    cleared.latchedRadius = 0;
    cleared.progress = 0;
    return cleared;
}

void WorkspaceCircleGesture::append(const Point& point) {
    if (path.capacity() < kPathCapacity) path.reserve(kPathCapacity);
    // Makes room for one point before the push, so the size stays within the capacity. After this
    // the front point's length is no longer 0, which is why lengths are used as differences.
    if (path.size() >= kPathCapacity) path.erase(path.begin(), path.begin() + static_cast<long>(path.size() - kPathCapacity + 1));
    path.push_back(point);
}

// latchedRadius may keep its old value: it is read only while latchedCircle is set, and
// recognition writes both together.
void WorkspaceCircleGesture::clearLatch() {
    latched.reset();
    latchedCircle.reset();
}

bool WorkspaceCircleGesture::add(double x, double y, double t) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(t)) return false;
    // The first point has no step leading to it, so its heading of 0 is a placeholder that the
    // turn computations must not read.
    if (path.empty()) {
        append({x, y, t, 0, 0});
        return false;
    }
    Point last = path.back();
    const double d = distance(last.x, last.y, x, y);
    const double dt = t - last.t;
    // A short move is not stored and the reference point stays put, so slow movement adds up until
    // it is minStep away from the last stored point. This keeps jitter out of the headings.
    if (d < minStep) {
        if (dt >= quiet) progress = 0;
        return false;
    }
    if (dt >= quiet) {
        // After a pause the old position starts a new path, stamped with the present time so that
        // the time spent resting does not count towards minimumDuration.
        last = {last.x, last.y, t, 0, 0};
        path.clear();
        append(last);
        since.reset();
        clearLatch();
    }
    double heading = std::atan2(y - last.y, x - last.x);
    // Needs two stored points because only from the second on is there a real heading to compare
    // with.
    if (path.size() >= 2) {
        const double delta = wrapped(heading - last.heading);
        // A corner sharper than maxStepTurn (1.75 radians, about 100 degrees) cannot belong to the
        // same arc. The step just made is kept as the start of a new path, so a circle beginning
        // at the corner loses nothing.
        if (std::abs(delta) > maxStepTurn) {
            path.clear();
            append({last.x, last.y, last.t, 0, 0});
            append({x, y, t, heading, d});
            since.reset();
            progress = 0;
            clearLatch();
            return false;
        }
        // Continues from the last heading instead of storing the raw atan2 value: after 3.0 a raw
        // -3.0 becomes about 3.283, so subtracting two headings gives the true turn between them.
        heading = last.heading + delta;
    }
    append({x, y, t, heading, last.length + d});
    return evaluate(t);
}

// Walks back from the newest step, measuring how far the heading has turned since each older one.
// The result starts at k - 1 because the heading at k belongs to the step from k - 1 to k. The
// turn is signed and full tells whether requiredTurn was reached.
std::optional<WorkspaceCircleGesture::Winding> WorkspaceCircleGesture::winding() const {
    const size_t n = path.size();
    if (n < 3) return std::nullopt;
    const double newest = path[n - 1].heading;
    double g = 0;
    double best = 0;
    size_t bestIndex = n - 1;
    for (size_t k = n - 1; k >= 1; --k) {
        const double turn = newest - path[k].heading;
        if (g == 0) {
            // Below an eighth of a turn the direction is still undecided, so wobble in the latest
            // steps cannot choose it.
            if (std::abs(turn) < kPi / 4) continue;
            g = turn > 0 ? 1 : -1;
        }
        const double u = g * turn;
        const Turn direction = g > 0 ? Turn::clockwise : Turn::counterclockwise;
        // Stops at the nearest point that gives the required turn, so older parts of a long
        // circling drag do not affect the fit.
        if (u >= requiredTurn) return Winding{k - 1, turn, direction, true};
        if (u > best + kTiny) {
            best = u;
            bestIndex = k;
        } else if (u < best - kPi / 2) {
            break;
        }
    }
    // Once a direction is known, the loop below moves the start forward while the turn stays
    // within 0.15 radians of the best. This cuts off a nearly straight run-up, which would
    // otherwise distort the circle fit.
    if (g == 0) return std::nullopt;
    while (bestIndex + 1 < n - 1 && g * (newest - path[bestIndex + 1].heading) >= best - 0.15) ++bestIndex;
    return Winding{bestIndex - 1, newest - path[bestIndex].heading, g > 0 ? Turn::clockwise : Turn::counterclockwise,
                   false};
}

bool WorkspaceCircleGesture::evaluate(double now) {
    const auto w = winding();
    if (!w) {
        progress = 0;
        since.reset();
        return false;
    }
    const double turn = std::abs(w->turn);
    // Runs before the turn and shape tests so that the latch can be dropped even when the current
    // arc fails them.
    releaseLatchIfLeft(w->direction, turn);
    if (turn < showTurn) {
        progress = 0;
        since.reset();
        return false;
    }
    const auto arc = fitArc(*w);
    if (!arc) {
        progress = 0;
        since.reset();
        return false;
    }
    // Set once per arc and kept as a time, not an index, so it outlives trimming of the path. It
    // is the arc's starting time, so drawing done before showTurn was reached counts too.
    if (!since) since = path[w->start].t;
    if (latched == w->direction) {
        if (latchedCircle) {
            const Circle& held = *latchedCircle;
            const double ratio = arc->circle.r / latchedRadius;
            // Lets the held circle follow a slowly drifting hand. The centre is compared with the
            // last held circle but the size with the radius at recognition: for radius 40 the
            // centre may move 28 points per update and the radius must stay between 30 and 53.2.
            if (distance(arc->circle.x, arc->circle.y, held.x, held.y) <= 0.5 * latchedRadius + 8 && ratio >= 0.75 &&
                ratio <= 1.33)
                latchedCircle = arc->circle;
        }
        progress = 0;
        return false;
    }
    const double shown = std::min(1.0, turn / requiredTurn);
    const double elapsed = (now - *since) / minimumDuration;
    if (arc->confirmed && elapsed >= 1) {
        progress = 0;
        latched = w->direction;
        latchedCircle = arc->circle;
        latchedRadius = arc->circle.r;
        const Point last = path.back();
        // Keeps just the current position, so turning already used for this recognition cannot
        // count towards another one. The latch stays set.
        path.clear();
        append({last.x, last.y, last.t, 0, 0});
        since.reset();
        return true;
    }
    // An unconfirmed arc stops at 0.97, so progress does not look complete before the shape is
    // accepted. Half the required turn after 0.8 of the minimum time shows 0.5; the lower bound
    // covers timestamps that run backwards.
    progress = arc->confirmed ? std::max(0.0, std::min(shown, elapsed)) : std::max(0.0, std::min({shown, elapsed, 0.97}));
    return false;
}

void WorkspaceCircleGesture::releaseLatchIfLeft(Turn direction, double turn) {
    if (!latched || !latchedCircle) return;
    const Circle held = *latchedCircle;
    const Point& last = path.back();
    if (direction != *latched && turn >= kPi / 2) {
        clearLatch();
    } else if (distance(last.x, last.y, held.x, held.y) > leaveRadii * held.r + 16) {
        // Stalled means little sweep over a recent path of stallRadii radii. On the circle itself,
        // 3 radii of path sweep about 3 radians, well above the quarter turn asked for. With too
        // little path recentSweep gives no value and the latch stays.
        clearLatch();
    } else if (const auto q = recentSweep(held, signOf(*latched), stallRadii * held.r); q && *q < kPi / 2) {
        clearLatch();
    }
}

std::optional<WorkspaceCircleGesture::ArcFit> WorkspaceCircleGesture::fitArc(const Winding& w) const {
    const size_t n = path.size();
    const auto fit = fitCircle(path, w.start, n);
    if (!fit) return std::nullopt;
    const Circle c = fit->circle;
    if (c.r < minRadius || c.r > maxRadius || fit->rms > fitTolerance * c.r) return std::nullopt;
    const double turn = std::abs(w.turn);
    const double sign = signOf(w.direction);
    const auto [sweep, back] = sweepAround(path, w.start, c, sign);
    // The points must also travel round the fitted centre, not just change heading: at least 85
    // percent of the heading turn, with at most a tenth of the steps going backwards.
    if (sweep < 0.85 * turn || back > 0.1) return std::nullopt;
    // A true arc has length radius times turn. For radius 40 and a turn of 6 that is 240 points,
    // and up to 340 is accepted with the default tuning; longer paths wander.
    if (path[n - 1].length - path[w.start].length > 2 * minStep + compactness * c.r * turn) return std::nullopt;
    double variation = 0;
    double previous = 0;
    bool first = true;
    auto visit = [&](double heading) {
        if (!first) variation += std::abs(heading - previous);
        previous = heading;
        first = false;
    };
    // Sampling every second heading damps jitter. Net turn divided by total variation is 1 for a
    // steady curve and falls with each swing back. The newest heading is added afterwards; if it
    // was already visited it adds 0.
    for (size_t k = w.start + 1; k < n; k += 2) visit(path[k].heading);
    visit(path[n - 1].heading);
    const double steady = turn / (variation <= kTiny ? kTiny : variation);
    if (steady < steadiness) return std::nullopt;
    if (!w.full) return ArcFit{c, false};
    const auto gap = closureGap(sign);
    if (!gap || gap->distance > closeTolerance * c.r + 4) return ArcFit{c, false};
    return ArcFit{c, loopRoundness(gap->index) >= roundness};
}

std::optional<WorkspaceCircleGesture::Fit> WorkspaceCircleGesture::fitCircle(const std::vector<Point>& points, size_t first,
                                                                              size_t end) {
    if (end > points.size() || first >= end || end - first < 4) return std::nullopt;
    const double m = static_cast<double>(end - first);
    double meanX = 0, meanY = 0;
    for (size_t k = first; k < end; ++k) {
        meanX += points[k].x;
        meanY += points[k].y;
    }
    meanX /= m;
    meanY /= m;
    double suu = 0, svv = 0, suv = 0, suuu = 0, svvv = 0, suvv = 0, svuu = 0;
    // Sums relative to the mean keep the cubic terms small and reduce the least-squares problem to
    // two linear equations for the centre offset. A determinant near zero means the points lie on
    // a line and have no circle.
    for (size_t k = first; k < end; ++k) {
        const double u = points[k].x - meanX;
        const double v = points[k].y - meanY;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        suuu += u * u * u;
        svvv += v * v * v;
        suvv += u * v * v;
        svuu += v * u * u;
    }
    const double det = suu * svv - suv * suv;
    if (std::abs(det) < kTiny) return std::nullopt;
    const double p = (suuu + suvv) / 2;
    const double q = (svvv + svuu) / 2;
    const double uc = (svv * p - suv * q) / det;
    const double vc = (suu * q - suv * p) / det;
    Fit fit;
    fit.circle = {meanX + uc, meanY + vc, std::sqrt(uc * uc + vc * vc + (suu + svv) / m)};
    double squares = 0;
    for (size_t k = first; k < end; ++k) {
        const double off = distance(points[k].x, points[k].y, fit.circle.x, fit.circle.y) - fit.circle.r;
        squares += off * off;
    }
    fit.rms = std::sqrt(squares / m);
    return fit;
}

std::optional<WorkspaceCircleGesture::Gap> WorkspaceCircleGesture::closureGap(double sign) const {
    const size_t n = path.size();
    if (n <= 3) return std::nullopt;
    const double newest = path[n - 1].heading;
    for (size_t i = n - 1; i >= 3; --i) {
        const double g0 = (newest - path[i - 1].heading) * sign;
        const double g1 = (newest - path[i - 2].heading) * sign;
        // Looks for the pair of steps between which the heading was exactly one full turn behind
        // the newest. Stopping at i = 3 keeps i - 3 in range and avoids the first point's
        // placeholder heading.
        if (!(g0 < 2 * kPi && g1 >= 2 * kPi)) continue;
        // A step's heading is taken to hold at its midpoint, so the crossing is interpolated
        // between two midpoints. With g0 = 6.0 and g1 = 6.5, f is about 0.57 of the way to the
        // older one.
        const double f = (2 * kPi - g0) / std::max(kTiny, g1 - g0);
        const double m1x = (path[i - 2].x + path[i - 1].x) / 2, m1y = (path[i - 2].y + path[i - 1].y) / 2;
        const double m0x = (path[i - 3].x + path[i - 2].x) / 2, m0y = (path[i - 3].y + path[i - 2].y) / 2;
        const double xx = m1x + (m0x - m1x) * f, xy = m1y + (m0y - m1y) * f;
        const double endX = (path[n - 2].x + path[n - 1].x) / 2, endY = (path[n - 2].y + path[n - 1].y) / 2;
        return Gap{distance(endX, endY, xx, xy), i - 2};
    }
    return std::nullopt;
}

std::optional<double> WorkspaceCircleGesture::recentSweep(const Circle& centre, double sign, double window) const {
    const size_t n = path.size();
    const Point& last = path[n - 1];
    if (last.length - path[0].length < window) return std::nullopt;
    if (n == 1) return 0.0;
    double sweep = 0;
    // The decrement inside the condition visits n - 2 down to 0 without the unsigned index
    // wrapping round in the body.
    for (size_t k = n - 1; k-- > 0;) {
        const double newer = std::atan2(path[k + 1].y - centre.y, path[k + 1].x - centre.x);
        const double older = std::atan2(path[k].y - centre.y, path[k].x - centre.x);
        sweep += wrapped(newer - older) * sign;
        if (last.length - path[k].length >= window) break;
    }
    return sweep;
}

double WorkspaceCircleGesture::loopRoundness(size_t first) const {
    const size_t n = path.size();
    double perimeter = 0, twiceArea = 0;
    for (size_t a = first; a < n; ++a) {
        const Point& p = path[a];
        // The last point joins back to the first, closing the polygon that the area formula needs.
        const Point& q = path[a + 1 < n ? a + 1 : first];
        perimeter += distance(p.x, p.y, q.x, q.y);
        twiceArea += p.x * q.y - p.y * q.x;
    }
    const double area = std::abs(twiceArea) / 2;
    // This ratio is 1 for a circle, about 0.785 for a square and near 0 for a flat loop. With the
    // default limit of 0.6 a 1 by 2 rectangle (0.70) passes and a 1 by 3 one (0.59) does not.
    return 4 * kPi * area / std::max(kTiny, perimeter * perimeter);
}

}  // namespace velkora
