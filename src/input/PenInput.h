#pragma once
// The device's pencil on the captured monitor, as a graphics tablet: it comes into range, touches down,
// drags, lifts and hovers, with its pressure and tilt, and counts its own clicks so that two quick taps
// at one spot make a double click. In Window mode the target mapper decides where each event lands and
// drops what finds no window (except a lift, which lands where the pen last was). Callers hold the
// injector's input lock and have checked that input is allowed.
#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/Clock.h"
#include "input/InputTargetMapper.h"
#include "platform/input/SyntheticEventSink.h"

namespace velkora {

class PointerInput;

// When a second press counts as the same run of clicks: within `interval` seconds of the last release and
// `distance` pixels of the last press. The program reads them from the desktop's settings once.
struct DoubleClickLimits {
    double interval = 0.5;
    double distance = 4;
};

class PenInput {
public:
    PenInput(SyntheticEventSink& out, PointerInput& pointer, const Clock& clock, DoubleClickLimits limits)
        : out_(out), pointer_(pointer), clock_(clock), limits_(limits) {}

    void setTargetMapper(InputTargetMapper* mapper) { mapper_ = mapper; }

    // "down", "move", "up", "hover"; any other phase does nothing. `pressure` 0 to 1, `azimuth` and
    // `altitude` in radians (an upright pen has altitude π/2).
    void inject(std::string_view phase, double x, double y, double pressure, double azimuth, double altitude);
    void proximity(bool entering, double x, double y);
    // After the stages behind released the first button: the pen leaves the tablet's range and its click
    // count starts afresh.
    void forget();

    bool isDown() const { return down_; }

    // 0 to 65535, halves rounded up; not a number or nothing at all gives 0.
    static uint16_t tabletPressure(double pressure);
    // The tilt of a pen at `altitude` above the surface, leaning towards `azimuth`: each axis -1 to 1.
    static std::pair<double, double> tilt(double azimuth, double altitude);

private:
    struct Press {
        ScreenPoint at;
        int clickState = 1;
    };
    struct Click {
        double upTime = 0;
        ScreenPoint at;
        int clickState = 1;
    };

    std::optional<ScreenPoint> where(InputTargetMapper::Phase phase, double x, double y);
    int beginClick(ScreenPoint at);
    int endClick(ScreenPoint at);
    bool near(ScreenPoint a, ScreenPoint b) const;
    void lift(ScreenPoint at, const TabletReading& tilted);

    SyntheticEventSink& out_;
    PointerInput& pointer_;
    const Clock& clock_;
    DoubleClickLimits limits_;
    InputTargetMapper* mapper_ = nullptr;
    bool down_ = false;
    bool inRange_ = false;
    std::optional<ScreenPoint> last_;
    std::optional<Press> press_;
    std::optional<Click> lastClick_;
};

}  // namespace velkora
