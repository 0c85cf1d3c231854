/*
 * Decides by owner, reservation and pending flags which rebuild holds the capture. A caller whose
 * begin call returned true must call finish, and start the kind it returns through that kind's
 * begin call.
 */
#include "sender/capture/CaptureRebuildArbiter.h"

namespace velkora {

bool CaptureRebuildArbiter::beginGeometry() {
    if (!owner_) {
        owner_ = Owner::geometry;
        pendingGeometry_ = false;
        return true;
    }
    if (*owner_ == Owner::adaptiveRaster) {
        if (!reserved_) {
            pendingGeometry_ = true;
            return false;
        }
        // The raster restart handed the capture has not claimed it yet: the geometry rebuild goes first.
        owner_ = Owner::geometry;
        // The displaced restart stays pending, so a later finish hands the capture back to it.
        pendingAdaptiveRaster_ = true;
        reserved_ = false;
        return true;
    }
    if (reserved_) {
        // Claiming a reservation clears it, so a second claim during the rebuild is refused.
        reserved_ = false;
        return true;
    }
    return false;
}

bool CaptureRebuildArbiter::beginAdaptiveRaster() {
    if (!owner_ && !pendingGeometry_) {
        owner_ = Owner::adaptiveRaster;
        pendingAdaptiveRaster_ = false;
        return true;
    }
    if (reservedForAdaptiveRaster()) {
        reserved_ = false;
        return true;
    }
    pendingAdaptiveRaster_ = true;
    return false;
}

std::optional<CaptureRebuildArbiter::Owner> CaptureRebuildArbiter::finish() {
    owner_.reset();
    reserved_ = false;
    // With both kinds pending, geometry is taken now and the raster flag stays set for the next
    // finish.
    if (pendingGeometry_) {
        pendingGeometry_ = false;
        owner_ = Owner::geometry;
    } else if (pendingAdaptiveRaster_) {
        pendingAdaptiveRaster_ = false;
        owner_ = Owner::adaptiveRaster;
    } else {
        return std::nullopt;
    }
    reserved_ = true;
    return owner_;
}

}  // namespace velkora
