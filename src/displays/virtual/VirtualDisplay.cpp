/*
 * Creates a virtual monitor and keeps it usable for as long as the object lives. create() applies
 * the first settings, registers the display and starts a chain of upkeep passes on the queue; each
 * pass leaves any mirror set, selects the scaled mode and looks after the origin. resize() changes
 * the same state from outside, so lock_ guards the settings, the back-off and the origin record,
 * and methods ending in Locked expect it to be held. Passes hold the display weakly, so the chain
 * ends once its owners let go.
 */
#include "displays/virtual/VirtualDisplay.h"

#include <cmath>
#include <cstdio>

#include "foundation/Log.h"

namespace velkora {

namespace {

std::string whole(double value) { return std::to_string(int64_t(std::llround(value))); }

std::string pointText(DisplayPoint point) { return "(" + whole(point.x) + "," + whole(point.y) + ")"; }

// "2", "1", "1.5": a scale as the log lines show it before their "x".
std::string scaleText(double scale) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", scale);
    return text;
}

}  // namespace

// A scale that is not finite or lies outside 0.5 to 8 is replaced by 1, not moved to the nearest
// limit: 12 gives 1, not 8.
double VirtualDisplay::pixelsPerPointFor(VirtualMonitorFactory* monitors, double statedScale) {
    const double scale = monitors ? monitors->pixelsPerPoint(statedScale) : statedScale;
    return std::isfinite(scale) && scale >= 0.5 && scale <= 8 ? scale : 1.0;
}

VirtualMonitorSettings VirtualDisplay::settingsFor(int pointsWide, int pointsHigh, int refreshRate) const {
    return VirtualMonitorSettings{pointsWide, pointsHigh, double(refreshRate), pixelsPerPoint_};
}

std::shared_ptr<VirtualDisplay> VirtualDisplay::create(Parameters parameters,
                                                       std::optional<VirtualDisplayRegistry::ObjectKey> owner,
                                                       Services services) {
    VirtualMonitorDescriptor descriptor;
    descriptor.name = parameters.name;
    descriptor.vendorID = kVendorID;
    descriptor.productID = parameters.identity.productID;
    descriptor.serial = parameters.identity.serial;
    const double scale = pixelsPerPointFor(services.monitors, parameters.statedScale);
    // Reserves pixels for the largest size the display may ever take, the same for both axes so
    // that it can also be turned upright. At a scale of 1.5, 1001 points need 1501.5 pixels,
    // rounded up to 1502. resize() refuses anything beyond maxPointsPerAxis because this reserve
    // is fixed here.
    descriptor.maxPixelsWide = descriptor.maxPixelsHigh = int(std::ceil(scale * parameters.maxPointsPerAxis));
    descriptor.sizeInMillimeters = {parameters.declaredSizeInMillimeters.width,
                                    parameters.declaredSizeInMillimeters.height};
    auto monitor = services.monitors ? services.monitors->make(descriptor) : nullptr;
    const VirtualMonitorSettings settings{parameters.pointsWide, parameters.pointsHigh, double(parameters.refreshRate),
                                          scale};
    // A missing factory, a failed make() and refused settings all end here. Nothing has been
    // registered or scheduled yet, so returning null leaves no entry behind.
    if (!monitor || !monitor->applySettings(settings)) {
        if (services.log) services.log("virtual display applySettings FAILED");
        else velkora::log("virtual display applySettings FAILED");
        return nullptr;
    }
    // From here on the parameters, the services and the monitor are moved from; the code below has
    // to read them through the new object.
    std::shared_ptr<VirtualDisplay> display(
        new VirtualDisplay(std::move(parameters), std::move(services), std::move(monitor), scale));
    // Must be set before the first upkeep pass is scheduled, since that pass looks for a mode of
    // this size.
    display->settings_ = settings;

    const auto& p = display->parameters_;
    const double declaredWide = p.declaredSizeInMillimeters.width;
    char density[32];
    // Points per millimetre of declared width: 1000 points on 250 mm print as 4.0. A width of zero
    // prints 0.0 instead of dividing by it.
    std::snprintf(density, sizeof density, "%.1f", declaredWide > 0 ? p.pointsWide / declaredWide : 0.0);
    display->log("virtual display created: id=" + std::to_string(display->displayID_) + " " +
                 std::to_string(p.pointsWide) + "x" + std::to_string(p.pointsHigh) + "pt @" +
                 scaleText(scale) + "x declared=" + display->declaredText() +
                 " reserve=" + std::to_string(descriptor.maxPixelsWide) +
                 "px density=" + density + "pt/mm");
    if (display->services_.registry)
        display->services_.registry->registerDisplay(display.get(), display->displayID_, p.identity, owner);
    // The first pass is due at once and starts with the mode not yet seen. Without a queue there
    // is no upkeep at all.
    if (display->services_.queue)
        scheduleUpkeep(display, display->services_.queue, Duration::zero(), false);
    return display;
}

// displayID_ is read from the member monitor_, as the parameter has already been moved from.
// Members are initialised in the order the class declares them, so monitor_ has to stay declared
// before displayID_.
VirtualDisplay::VirtualDisplay(Parameters parameters, Services services, std::unique_ptr<VirtualMonitor> monitor,
                               double pixelsPerPoint)
    : parameters_(std::move(parameters)), services_(std::move(services)), monitor_(std::move(monitor)),
      displayID_(monitor_->displayID()), pixelsPerPoint_(pixelsPerPoint) {
    originRestore_.target = parameters_.originTarget;
}

VirtualDisplay::~VirtualDisplay() {
    // The registry entry goes first, so the registry does not list this object while its monitor
    // is being taken down.
    if (services_.registry) services_.registry->remove(this);
    monitor_.reset();  // takes the display off the desktop
}

// Each getter takes the lock by itself. A width and a height read one after the other can
// therefore come from before and after a resize.
int VirtualDisplay::pointsWide() const {
    std::lock_guard guard(lock_);
    return settings_.pointsWide;
}

int VirtualDisplay::pointsHigh() const {
    std::lock_guard guard(lock_);
    return settings_.pointsHigh;
}

int VirtualDisplay::pixelsWide() const {
    std::lock_guard guard(lock_);
    return pixelsAt(settings_.pointsWide, pixelsPerPoint_);
}

int VirtualDisplay::pixelsHigh() const {
    std::lock_guard guard(lock_);
    return pixelsAt(settings_.pointsHigh, pixelsPerPoint_);
}

int VirtualDisplay::refreshRate() const {
    std::lock_guard guard(lock_);
    return int(settings_.refreshRate);
}

HiDPIEnforcementBackoff VirtualDisplay::hiDPIBackoff() const {
    std::lock_guard guard(lock_);
    return hidpiBackoff_;
}

// Only the record changes here; the display itself is not moved until an upkeep pass compares its
// position with the new target. Clearing the deadline drops a wait begun for the old one.
void VirtualDisplay::holdOrigin(DisplayPoint origin) {
    std::lock_guard guard(lock_);
    originRestore_.target = origin;
    originRestore_.deadline.reset();
}

std::string VirtualDisplay::declaredText() const {
    char text[64];
    std::snprintf(text, sizeof text, "%.0fx%.0fmm", parameters_.declaredSizeInMillimeters.width,
                  parameters_.declaredSizeInMillimeters.height);
    return text;
}

// resize() and the upkeep passes call this with lock_ held, so a slow log callback also delays the
// getters on other threads.
void VirtualDisplay::log(const std::string& line) const {
    if (services_.log) services_.log(line);
    else velkora::log(line);
}

// The result speaks of the size alone: once the settings are applied it is true, whether or not
// the move worked. Both failures return before any member changes, so upkeep goes on maintaining
// the old size.
bool VirtualDisplay::resize(int pointsWide, int pointsHigh, std::optional<int> refreshRate,
                            std::optional<DisplayPoint> origin) {
    std::lock_guard guard(lock_);
    const std::string id = std::to_string(displayID_);
    if (parameters_.maxPointsPerAxis < pointsWide || parameters_.maxPointsPerAxis < pointsHigh) {
        log("virtual display " + id + " cannot resize beyond its descriptor");
        return false;
    }
    const auto settings = settingsFor(pointsWide, pointsHigh, refreshRate.value_or(int(settings_.refreshRate)));
    if (!monitor_->applySettings(settings)) {
        log("virtual display " + id + " applySettings FAILED during resize");
        return false;
    }
    settings_ = settings;
    // Failures counted at the old size say nothing about the new mode, so enforcement starts
    // afresh.
    hidpiBackoff_.reset();
    const std::string size = std::to_string(pointsWide) + "x" + std::to_string(pointsHigh) + "pt";
    const std::string declared = "declared=" + declaredText() + " (fixed at creation)";
    if (!origin) {
        log("virtual display " + id + " resized to " + size + " " + declared);
        return true;
    }
    auto transaction = services_.displays ? services_.displays->beginConfiguration() : nullptr;
    if (!transaction) {
        // The new size is in force, so the caller hears success; the move simply did not happen.
        log("virtual display " + id + " resized to " + size + " " + declared + "; the move to " +
            pointText(*origin) + " was skipped: no display configuration could begin");
        return true;
    }
    // The casts drop fractions: 100.9 becomes 100.
    transaction->configureOrigin(displayID_, int32_t(origin->x), int32_t(origin->y));
    const int error = transaction->complete(DisplayConfigureOption::permanently);
    // The system may settle the display somewhere other than asked, so the position is read back
    // and that one becomes the target. Holding the requested origin instead would make upkeep pull
    // at a place the system did not grant.
    const DisplayPoint settled = services_.displays->facts(displayID_).bounds.origin();
    originRestore_ = OriginRestore{settled, std::nullopt, settled};
    log("virtual display " + id + " resized to " + size + " at " + pointText(*origin) + ", settled " +
        pointText(settled) + " (result " + std::to_string(error) + ") " + declared);
    return true;
}

// Each call schedules a single pass, which schedules the next one itself, so passes of one chain
// do not overlap. A strong reference to the queue inside its own pending task would keep the queue
// alive.
void VirtualDisplay::scheduleUpkeep(std::weak_ptr<VirtualDisplay> display, std::shared_ptr<Scheduler> queue,
                                    Duration after, bool seen) {
    // The pending pass holds neither the display nor its queue.
    queue->schedule(after, [display = std::move(display), weakQueue = std::weak_ptr<Scheduler>(queue), seen] {
        auto alive = display.lock();
        auto queue = weakQueue.lock();
        // The chain ends here for good once the display or the queue is gone.
        if (!alive || !queue) return;
        const bool current = alive->runUpkeepPass(seen);
        // Releases the display before the next pass is arranged. If its owners let go during the
        // pass, this was the last reference and the destructor runs here, after runUpkeepPass()
        // has given up the lock.
        alive.reset();
        // Once the mode has been current, seen stays true for the rest of the chain. Until then
        // passes come at the search interval, afterwards at the steady one, even if the mode is
        // lost again.
        scheduleUpkeep(display, std::move(queue), seen || current ? kSteadyInterval : kSearchInterval, seen || current);
    });
}

// Leaving the mirror set comes first, so the mode and the origin are handled on a display that
// stands by itself. The result concerns the scaled mode alone.
bool VirtualDisplay::runUpkeepPass(bool hiDPISeenBefore) {
    std::lock_guard guard(lock_);
    detachFromMirrorSetLocked();
    const bool current = enforceHiDPIModeLocked(hiDPISeenBefore);
    maintainOriginLocked();
    return current;
}

void VirtualDisplay::detachFromMirrorSetLocked() {
    DisplayConfiguration* displays = services_.displays;
    if (!displays) return;
    // X names only the copies as mirroring; a display that others copy is in the set as well.
    std::vector<DisplayID> copies;
    for (DisplayID other : displays->onlineDisplays())
        if (other != displayID_ && displays->facts(other).mirrors == displayID_) copies.push_back(other);
    // Both directions count: this display copying another, or others copying it. When neither
    // holds, no transaction is opened, which keeps the usual pass free of configuration changes.
    if (displays->facts(displayID_).inMirrorSet != 1 && copies.empty()) return;
    auto transaction = displays->beginConfiguration();
    if (!transaction) return;
    transaction->configureMirror(displayID_, 0);
    // The copies are released in the same transaction, so the whole set comes apart in one change.
    for (DisplayID other : copies) transaction->configureMirror(other, 0);
    const int error = transaction->complete(DisplayConfigureOption::forSession);
    log("virtual display " + std::to_string(displayID_) + " was in a mirror set — detached to extend (result " +
        std::to_string(error) + ")");
}

// Tells three cases apart: the wanted mode is current, it is listed but not selected, or it is not
// listed. True means that it is current or was just selected without an error; the caller uses
// that to set the pace of later passes.
bool VirtualDisplay::enforceHiDPIModeLocked(bool seenBefore) {
    const Instant now = services_.queue ? services_.queue->now() : ContinuousClock::now();
    const int wide = settings_.pointsWide;
    const int pixelsWide = pixelsAt(wide, pixelsPerPoint_);
    std::optional<ScaledDisplayMode> hiDPI;
    for (const auto& mode : monitor_->modes())
        if (mode.width == wide && mode.pixelWidth == pixelsWide) {
            hiDPI = mode;
            break;
        }
    if (hiDPI) {
        auto current = monitor_->currentMode();
        if (current && current->width == hiDPI->width && current->pixelWidth == hiDPI->pixelWidth) {
            hidpiBackoff_.reset();
            return true;
        }
        // Checked only after the current mode, so a display that recovers by itself during the
        // back-off is still noticed and clears it.
        if (hidpiBackoff_.isBackingOff(now)) return false;
        const int error = monitor_->selectMode(*hiDPI);
        log("HiDPI mode (re)selected: " + std::to_string(hiDPI->width) + "x" + std::to_string(hiDPI->height) +
            "@" + scaleText(pixelsPerPoint_) + "x (result " + std::to_string(error) + ")");
        if (error == 0) {
            hidpiBackoff_.reset();
            return true;
        }
        recordHiDPIFailureLocked();
        return false;
    }
    // Before its first sighting the mode may simply not be listed yet, so the pass waits without
    // counting a failure. Only a mode that was there and went away calls for new settings.
    if (!seenBefore || hidpiBackoff_.isBackingOff(now)) return false;
    log("@" + scaleText(pixelsPerPoint_) + "x mode vanished from display " + std::to_string(displayID_) + " — re-applying settings");
    monitor_->applySettings(settings_);
    // Counts as a failure whatever applySettings() returned, because the mode is still
    // unconfirmed. If a later pass finds it, the count is cleared; if it keeps vanishing, the
    // back-off slows the attempts.
    recordHiDPIFailureLocked();
    return false;
}

void VirtualDisplay::recordHiDPIFailureLocked() {
    // Has to be the same clock as in enforceHiDPIModeLocked(), where the time recorded here is
    // compared with the current one.
    const Instant now = services_.queue ? services_.queue->now() : ContinuousClock::now();
    if (hidpiBackoff_.recordFailure(now))
        log("HiDPI enforcement on display " + std::to_string(displayID_) +
            " failed 5 times in a row — backing off, probing every 30s");
}

void VirtualDisplay::maintainOriginLocked() {
    DisplayConfiguration* displays = services_.displays;
    if (!displays || !services_.queue) return;
    const DisplayFacts facts = displays->facts(displayID_);
    // A display the desktop does not show right now has no origin to hold or report.
    if (!facts.isActive) return;
    // The outcome is a report of a new origin, an order to restore the old one, or neither, in
    // which case the pass leaves the display alone.
    const auto outcome = originRestore_.observe(services_.queue->now(), facts.bounds.origin());
    if (const auto* report = std::get_if<OriginRestore::Report>(&outcome)) {
        // Runs with lock_ held, so the callback delays resize() and the getters until it returns.
        if (parameters_.onOriginChange) parameters_.onOriginChange(report->origin, facts.bounds.size());
        return;
    }
    const auto* restore = std::get_if<OriginRestore::Restore>(&outcome);
    if (!restore) return;
    auto transaction = displays->beginConfiguration();
    if (!transaction) return;
    transaction->configureOrigin(displayID_, int32_t(restore->to.x), int32_t(restore->to.y));
    const int error = transaction->complete(DisplayConfigureOption::permanently);
    const DisplayPoint settled = displays->facts(displayID_).bounds.origin();
    // The place reached becomes the target, not the one asked for. If a restore to (1920,0)
    // settles at (1920,100), the latter is held from then on, and later passes do not repeat a
    // move the system will not grant. Recording it as last observed too makes the next comparison
    // start from this move's result.
    originRestore_.target = settled;
    originRestore_.lastObserved = settled;
    log("display " + std::to_string(displayID_) + " origin " + pointText(facts.bounds.origin()) + " → restored " +
        pointText(restore->to) + ", settled " + pointText(settled) + " (result " + std::to_string(error) + ")");
}

// Builds the text from the identity alone, so equal identities give equal text. The product ID is
// split into its upper and lower 16 bits: 0x00012345 becomes "0001-2345". The serial is padded to
// 12 hex digits, which makes 36 characters and fits the buffer with its terminator.
std::string virtualDisplayUUID(VirtualDisplayIdentity identity) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-0000-%012llX", VirtualDisplay::kVendorID,
                  identity.productID >> 16, identity.productID & 0xFFFF, static_cast<unsigned long long>(identity.serial));
    return text;
}

}  // namespace velkora
