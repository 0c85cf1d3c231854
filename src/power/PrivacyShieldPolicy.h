#pragma once
// Where the privacy shield's message sits on a cover and how bright it is. The message walks a 3 x 3
// grid, one cell a minute, with a small fixed jitter per step inside the cell, and fades when nobody uses
// this computer, so that no pixel of an OLED screen shows the same thing for long. Pure.
#include <cstdint>
#include <string_view>

namespace velkora::PrivacyShieldPolicy {

enum class CoverLook { bright, dim, dark };

// The name the shield's log prints.
constexpr std::string_view name(CoverLook look) {
    switch (look) {
        case CoverLook::bright: return "bright";
        case CoverLook::dim: return "dim";
        case CoverLook::dark: return "dark";
    }
    return "bright";
}

// How opaque the message is in each look (the reveal button has the same alpha, and is hidden when dark).
constexpr double messageAlpha(CoverLook look) {
    return look == CoverLook::bright ? 1.0 : look == CoverLook::dim ? 0.4 : 0.0;
}

struct Spot {
    double x = 0;
    double y = 0;  // from the top
};

// The message box every cover places: its size and the margin it keeps from the screen's edges.
inline constexpr double kBoxWidth = 640, kBoxHeight = 200, kMargin = 24;

// The centre of a `boxWidth` x `boxHeight` box for `step` in an area of `width` x `height`, keeping
// `margin` from the edges; an area too small for the box puts it in the middle of that axis.
Spot spot(int64_t step, double width, double height, double boxWidth = kBoxWidth, double boxHeight = kBoxHeight,
          double margin = kMargin);

}  // namespace velkora::PrivacyShieldPolicy
