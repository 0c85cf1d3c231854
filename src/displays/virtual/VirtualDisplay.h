#pragma once
// One display the program adds to the desktop (an Extend device's, or Window mode's), for as long as the
// object lives. Its pixels per point (what the desktop gives a receiver of the stated scale: see
// `VirtualMonitorFactory::pixelsPerPoint`), pixel reserve and physical size are fixed at creation; it
// resizes within that reserve. While it lives, an upkeep pass on the display queue keeps it out of mirror
// sets, keeps its mode of that many pixels per point selected (backing off after repeated failures), and
// holds or reports its origin: every 0.2 s until that mode has been seen once, every 2 s after.
// Thread-safe: resize and the upkeep share one lock; the upkeep holds the display weakly and ends at its
// first wake-up after the object is gone. Destroying the object takes the display off the desktop and out
// of the registry.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "displays/virtual/VirtualDisplayPhysicalSize.h"
#include "displays/virtual/VirtualDisplayRegistry.h"
#include "displays/virtual/VirtualDisplayUpkeep.h"
#include "foundation/Executor.h"
#include "platform/displays/DisplayConfiguration.h"
#include "platform/displays/VirtualMonitors.h"

namespace velkora {

class VirtualDisplay : public std::enable_shared_from_this<VirtualDisplay> {
public:
    static constexpr uint32_t kVendorID = 20547;
    static constexpr Duration kSearchInterval = std::chrono::milliseconds(200);
    static constexpr Duration kSteadyInterval = std::chrono::seconds(2);

    // What every virtual display of the program works with; all of it outlives the display.
    struct Services {
        VirtualMonitorFactory* monitors = nullptr;
        DisplayConfiguration* displays = nullptr;
        VirtualDisplayRegistry* registry = nullptr;
        std::shared_ptr<Scheduler> queue;  // the upkeep passes and their clock
        std::function<void(std::string_view)> log;
    };

    struct Parameters {
        std::string name;
        int pointsWide = 0;
        int pointsHigh = 0;
        int maxPointsPerAxis = 0;  // at least the larger side; the reserve is this in pixels at the display's scale
        double statedScale = 2;    // the pixels per point of the receiver's screen, as its hello states them
        PhysicalSize declaredSizeInMillimeters;
        int refreshRate = 60;
        VirtualDisplayIdentity identity;
        std::optional<DisplayPoint> originTarget;  // held for 6 s from the first upkeep pass
        // Told, on the display queue, when the display's origin changes outside a hold; with the display's
        // size in the desktop's units.
        std::function<void(DisplayPoint origin, DisplaySize size)> onOriginChange;
    };

    // The pixels per point a display made by `monitors` takes for a receiver stating `statedScale`
    // (between 0.5 and 8; else 1).
    static double pixelsPerPointFor(VirtualMonitorFactory* monitors, double statedScale);

    // Adds the display, logs it, registers it for `owner` and starts its upkeep. None (after the log line
    // "virtual display applySettings FAILED") when the desktop refuses it.
    static std::shared_ptr<VirtualDisplay> create(Parameters parameters, std::optional<VirtualDisplayRegistry::ObjectKey> owner,
                                                  Services services);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    uint32_t displayID() const { return displayID_; }
    VirtualDisplayIdentity identity() const { return parameters_.identity; }
    int maxPointsPerAxis() const { return parameters_.maxPointsPerAxis; }
    int pointsWide() const;
    int pointsHigh() const;
    // The pixels it shows per point on each axis, and its size in pixels (the size its capture has).
    double pixelsPerPoint() const { return pixelsPerPoint_; }
    int pixelsWide() const;
    int pixelsHigh() const;
    int refreshRate() const;

    // Applies a new mode within the reserve; the refresh rate stays when none is given. With an origin the
    // display also moves there and holds where it settled for 6 s. False, with nothing changed, when the
    // size is beyond the reserve or the desktop refuses it.
    bool resize(int pointsWide, int pointsHigh, std::optional<int> refreshRate, std::optional<DisplayPoint> origin);
    // Holds `origin` for 6 s from the next pass.
    void holdOrigin(DisplayPoint origin);

    // One upkeep pass; true when the display's mode of its pixels per point is current. Public for tests:
    // the upkeep loop calls it.
    bool runUpkeepPass(bool hiDPISeenBefore);
    HiDPIEnforcementBackoff hiDPIBackoff() const;

private:
    VirtualDisplay(Parameters parameters, Services services, std::unique_ptr<VirtualMonitor> monitor,
                   double pixelsPerPoint);
    VirtualMonitorSettings settingsFor(int pointsWide, int pointsHigh, int refreshRate) const;
    static void scheduleUpkeep(std::weak_ptr<VirtualDisplay> display, std::shared_ptr<Scheduler> queue, Duration after,
                               bool seen);
    void detachFromMirrorSetLocked();
    bool enforceHiDPIModeLocked(bool seenBefore);
    void recordHiDPIFailureLocked();
    void maintainOriginLocked();
    std::string declaredText() const;
    void log(const std::string& line) const;

    Parameters parameters_;
    Services services_;
    std::unique_ptr<VirtualMonitor> monitor_;
    uint32_t displayID_ = 0;
    const double pixelsPerPoint_;

    mutable std::mutex lock_;
    VirtualMonitorSettings settings_;  // the settings last applied successfully
    HiDPIEnforcementBackoff hidpiBackoff_;
    OriginRestore originRestore_;
};

// A virtual display's persistent ID: its vendor, product and serial laid out in the fields of a UUID, so
// one identity always reads as the same UUID ("00005043-0000-4F53-0000-00000000002A").
std::string virtualDisplayUUID(VirtualDisplayIdentity identity);

}  // namespace velkora
