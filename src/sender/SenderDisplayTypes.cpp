#include "sender/SenderDisplayTypes.h"

#include <nlohmann/json.hpp>

namespace velkora {

std::string_view captureModeWireName(CaptureMode mode, bool windowSupportAnnounced) {
    switch (mode) {
    case CaptureMode::extend: return "extend";
    case CaptureMode::window: return windowSupportAnnounced ? "window" : "mirror";
    case CaptureMode::mirror: return "mirror";
    }
    return "mirror";
}

std::string_view rawValue(CaptureMode mode) { return captureModeWireName(mode, true); }

std::optional<CaptureMode> captureMode(std::string_view raw) {
    for (auto mode : {CaptureMode::mirror, CaptureMode::extend, CaptureMode::window})
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

std::string_view rawValue(DisplayState state) { return state == DisplayState::running ? "running" : "paused"; }

std::string_view rawValue(ExtendDisplayShape shape) {
    switch (shape) {
    case ExtendDisplayShape::automatic: return "automatic";
    case ExtendDisplayShape::r16x10: return "16:10";
    case ExtendDisplayShape::r16x9: return "16:9";
    case ExtendDisplayShape::r3x2: return "3:2";
    case ExtendDisplayShape::r4x3: return "4:3";
    case ExtendDisplayShape::r5x4: return "5:4";
    case ExtendDisplayShape::r21x9: return "21:9";
    case ExtendDisplayShape::r32x9: return "32:9";
    case ExtendDisplayShape::r1x1: return "1:1";
    }
    return "automatic";
}

std::string_view rawValue(ExtendDesktopSize size) {
    switch (size) {
    case ExtendDesktopSize::standard: return "standard";
    case ExtendDesktopSize::larger: return "larger";
    case ExtendDesktopSize::largest: return "largest";
    }
    return "standard";
}

nlohmann::ordered_json ExtendDisplayShapePreference::wireFields() const {
    nlohmann::ordered_json fields;
    fields["shape"] = rawValue(shape);
    fields["useFullDisplay"] = useFullDisplay;
    fields["desktopSize"] = rawValue(desktopSize);
    return fields;
}

}  // namespace velkora
