#pragma once
// How expensive it is to reach an operating point adaptive streaming chose, cheapest first, and what the
// session asks adaptive streaming about its capture raster.
#include <cstdint>
#include <string_view>

namespace velkora {

enum class AdaptiveApplyPath : uint8_t { none, liveFPSUpdate, encoderRebuild, captureRestart };

// The case name: "none", "liveFPSUpdate", "encoderRebuild", "captureRestart".
std::string_view caseName(AdaptiveApplyPath path);

class AdaptiveRasterPlan {
public:
    virtual ~AdaptiveRasterPlan() = default;
    // The planned raster needs a capture of another size than the one running at `sourceScale`.
    virtual bool captureNeedsRestart(double sourceScale) = 0;
    // A raster restart begins now (`uptimeSeconds` of the system).
    virtual void noteCaptureRestart(double uptimeSeconds) = 0;
};

}  // namespace velkora
