#include "displays/modes/CaptureMode.h"

namespace velkora {

std::string localizedTitle(CaptureMode mode) {
    switch (mode) {
    case CaptureMode::mirror: return "Mirror";
    case CaptureMode::extend: return "Extend";
    case CaptureMode::window: return "Windows";
    }
    return "Mirror";
}

}  // namespace velkora
