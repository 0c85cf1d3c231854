#include "input/PenInput.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "input/PointerInput.h"

namespace velkora {

uint16_t PenInput::tabletPressure(double pressure) {
    if (std::isnan(pressure) || pressure <= 0) return 0;
    return uint16_t(std::lround(std::min(pressure, 1.0) * 65535));
}

std::pair<double, double> PenInput::tilt(double azimuth, double altitude) {
    constexpr double kUpright = std::numbers::pi / 2;
    if (!std::isfinite(azimuth) || !std::isfinite(altitude) || altitude > kUpright) return {0, 0};
    const double magnitude = std::min((kUpright - altitude) / kUpright, 1.0);
    return {std::sin(azimuth) * magnitude, std::cos(azimuth) * magnitude};
}

std::optional<ScreenPoint> PenInput::where(InputTargetMapper::Phase phase, double x, double y) {
    if (!mapper_) return pointer_.screenPoint(x, y);
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    auto point = mapper_->targetPointer({phase, InputTargetMapper::Point{x, y}, std::nullopt});
    if (!point) return std::nullopt;
    return ScreenPoint{point->x, point->y};
}

bool PenInput::near(ScreenPoint a, ScreenPoint b) const {
    return std::hypot(a.x - b.x, a.y - b.y) <= limits_.distance;
}

int PenInput::beginClick(ScreenPoint at) {
    const double now = clock_.uptimeSeconds();
    int state = 1;
    if (lastClick_ && now - lastClick_->upTime <= limits_.interval && near(at, lastClick_->at))
        state = lastClick_->clickState + 1;
    press_ = Press{at, state};
    return state;
}

int PenInput::endClick(ScreenPoint at) {
    if (!press_) return 1;
    const Press press = *std::exchange(press_, std::nullopt);
    if (near(at, press.at)) lastClick_ = Click{clock_.uptimeSeconds(), press.at, press.clickState};
    else lastClick_.reset();
    return press.clickState;
}

void PenInput::lift(ScreenPoint at, const TabletReading& tilted) {
    TabletReading reading = tilted;
    reading.pressure = 0;
    reading.clickState = endClick(at);
    out_.pen(PenAction::up, at, reading);
    down_ = false;
}

void PenInput::inject(std::string_view phase, double x, double y, double pressure, double azimuth, double altitude) {
    using Phase = InputTargetMapper::Phase;
    const Phase asked = phase == "down"   ? Phase::began
                        : phase == "move" ? (down_ ? Phase::dragged : Phase::moved)
                        : phase == "up"   ? Phase::ended
                                          : Phase::moved;
    auto at = where(asked, x, y);
    // A lift that finds no window still lets go, where the pen last was.
    if (!at && phase == "up" && down_) at = last_;
    if (!at) return;
    last_ = *at;
    const auto [tiltX, tiltY] = tilt(azimuth, altitude);
    const TabletReading tilted{0, tiltX, tiltY, 0};
    if (phase == "down") {
        if (!inRange_) {
            inRange_ = true;
            out_.penProximity(true, *at);
        }
        TabletReading reading = tilted;
        reading.pressure = tabletPressure(pressure);
        reading.clickState = beginClick(*at);
        out_.pen(PenAction::down, *at, reading);
        down_ = true;
    } else if (phase == "move") {
        TabletReading reading = tilted;
        if (down_) reading.pressure = tabletPressure(pressure);
        out_.pen(down_ ? PenAction::drag : PenAction::hover, *at, reading);
    } else if (phase == "up") {
        if (down_) lift(*at, tilted);
    } else if (phase == "hover") {
        if (down_) lift(*at, tilted);
        out_.pen(PenAction::hover, *at, tilted);
    }
}

void PenInput::proximity(bool entering, double x, double y) {
    auto at = where(InputTargetMapper::Phase::moved, x, y);
    if (!at || entering == inRange_) return;
    inRange_ = entering;
    last_ = *at;
    out_.penProximity(entering, *at);
}

void PenInput::forget() {
    down_ = false;
    if (inRange_) {
        inRange_ = false;
        if (last_) out_.penProximity(false, *last_);
    }
    press_.reset();
    lastClick_.reset();
}

}  // namespace velkora
