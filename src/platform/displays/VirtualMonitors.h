#pragma once
// Displays that the desktop shows but no hardware drives. A monitor is described once (name, identity,
// the largest size it may take, its physical size) and appears when its first settings are applied; it
// stays for as long as the object lives and leaves the desktop when the object is destroyed. Its pixels
// are captured like those of any other display, under `displayID()`.
// Every method may be called from any thread; answers are read fresh from the system.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/displays/DisplayGeometry.h"

namespace velkora {

struct VirtualMonitorDescriptor {
    std::string name;  // the name people see for the display
    uint32_t vendorID = 0;
    uint32_t productID = 0;
    uint32_t serial = 0;
    int maxPixelsWide = 0;  // the largest size the monitor may ever take
    int maxPixelsHigh = 0;
    DisplaySize sizeInMillimeters;
};

// The monitor's one mode: its size in points and the pixels it shows per point on each axis.
struct VirtualMonitorSettings {
    int pointsWide = 0;
    int pointsHigh = 0;
    double refreshRate = 0;
    double pixelsPerPoint = 1;
    bool operator==(const VirtualMonitorSettings&) const = default;
};

// A mode as the display offers it: its size in points and in pixels.
struct ScaledDisplayMode {
    int width = 0;
    int height = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    double refreshRate = 0;
    bool operator==(const ScaledDisplayMode&) const = default;
};

// The pixels `points` cover at `pixelsPerPoint`, to the nearest.
inline int pixelsAt(int points, double pixelsPerPoint) { return int(std::lround(points * pixelsPerPoint)); }

// A mode's pixels per point, as `VirtualMonitorSettings` carry it; 1 for a mode of no width.
inline double modePixelsPerPoint(const ScaledDisplayMode& mode) {
    return mode.width > 0 && mode.pixelWidth > 0 ? double(mode.pixelWidth) / mode.width : 1.0;
}

// The pixels `settings` give a monitor of `descriptor`; none when that is no size or beyond its largest.
inline std::optional<std::pair<int, int>> virtualMonitorPixels(const VirtualMonitorSettings& settings,
                                                                const VirtualMonitorDescriptor& descriptor) {
    const double scale = settings.pixelsPerPoint;
    if (!(scale > 0) || !(scale <= 16)) return std::nullopt;
    const int64_t width = std::llround(settings.pointsWide * scale);
    const int64_t height = std::llround(settings.pointsHigh * scale);
    if (width < 1 || height < 1 || width > descriptor.maxPixelsWide || height > descriptor.maxPixelsHigh)
        return std::nullopt;
    return std::make_pair(int(width), int(height));
}

class VirtualMonitor {
public:
    // Removes the monitor from the desktop (when it is there).
    virtual ~VirtualMonitor() = default;
    // The display's ID as the display configuration and the capture listing name it.
    virtual uint32_t displayID() const = 0;
    // Shows the monitor with these settings (the first call makes it appear); false when the system
    // refuses them, leaving the monitor as it was.
    virtual bool applySettings(const VirtualMonitorSettings& settings) = 0;
    // The modes the display offers now, in the system's order; empty when it is not shown.
    virtual std::vector<ScaledDisplayMode> modes() = 0;
    virtual std::optional<ScaledDisplayMode> currentMode() = 0;
    // Switches to one of `modes()`; 0, or the system's error code.
    virtual int selectMode(const ScaledDisplayMode& mode) = 0;
};

class VirtualMonitorFactory {
public:
    virtual ~VirtualMonitorFactory() = default;
    // A monitor that is not shown yet; none when the system cannot make virtual monitors at all.
    virtual std::unique_ptr<VirtualMonitor> make(const VirtualMonitorDescriptor& descriptor) = 0;
    // The pixels per point a monitor for a receiver that shows `statedScale` pixels per point takes here:
    // a desktop that scales each monitor on its own gives it the receiver's scale, one that scales the whole
    // desktop alike (X) its own, so that what is moved onto the monitor keeps its size.
    virtual double pixelsPerPoint(double statedScale) = 0;
};

}  // namespace velkora
