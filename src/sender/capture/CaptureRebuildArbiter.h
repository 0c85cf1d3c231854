#pragma once
// Gives a session's capture to one kind of rebuild at a time: a geometry rebuild (the device's display
// changed size or shape) or a raster restart (adaptive streaming wants the capture at another size).
// A refused rebuild waits as pending; when the running one finishes, the capture is reserved for the
// pending kind (geometry first), whose next claim takes it without competing. A second geometry claim
// while a geometry rebuild runs is refused and not remembered: the running rebuild picks the newest hello
// up itself. Plain state, read and changed on the session's queue only.
#include <cstdint>
#include <optional>

namespace velkora {

class CaptureRebuildArbiter {
public:
    enum class Owner : uint8_t { geometry, adaptiveRaster };

    // True when the geometry rebuild may run now.
    bool beginGeometry();
    // True when the raster restart may run now (only call it for a restart that is due).
    bool beginAdaptiveRaster();
    // The running rebuild ended: the capture is free, or reserved for the pending kind that is answered.
    std::optional<Owner> finish();

    std::optional<Owner> owner() const { return owner_; }
    bool reserved() const { return reserved_; }
    bool pendingGeometry() const { return pendingGeometry_; }
    bool pendingAdaptiveRaster() const { return pendingAdaptiveRaster_; }
    // Reserved for a raster restart that has not claimed yet.
    bool reservedForAdaptiveRaster() const { return owner_ == Owner::adaptiveRaster && reserved_; }

private:
    std::optional<Owner> owner_;
    bool pendingGeometry_ = false;
    bool pendingAdaptiveRaster_ = false;
    bool reserved_ = false;
};

}  // namespace velkora
