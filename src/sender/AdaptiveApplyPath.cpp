#include "sender/AdaptiveApplyPath.h"

namespace velkora {

std::string_view caseName(AdaptiveApplyPath path) {
    switch (path) {
        case AdaptiveApplyPath::none: return "none";
        case AdaptiveApplyPath::liveFPSUpdate: return "liveFPSUpdate";
        case AdaptiveApplyPath::encoderRebuild: return "encoderRebuild";
        case AdaptiveApplyPath::captureRestart: return "captureRestart";
    }
    return "none";
}

}  // namespace velkora
