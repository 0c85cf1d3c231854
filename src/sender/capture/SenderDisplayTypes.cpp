#include "sender/capture/SenderDisplayTypes.h"

namespace velkora {

std::string_view captureModeWireName(CaptureMode mode, bool windowSupportAnnounced) {
    switch (mode) {
    case CaptureMode::extend: return "extend";
    case CaptureMode::window: return windowSupportAnnounced ? "window" : "mirror";
    case CaptureMode::mirror: return "mirror";
    }
    return "mirror";
}

std::string_view rawValue(DisplayState state) { return state == DisplayState::running ? "running" : "paused"; }

}  // namespace velkora
