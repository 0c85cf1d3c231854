#pragma once
// The codes a capture stream's own stop carries when it is not a failure of the capture itself: the
// user stopped the sharing, or the permission to capture was withdrawn. The X11 capture never produces
// them; a capture layer that can tell these cases apart names them with these codes.
namespace velkora {

inline constexpr int kCaptureStoppedByUser = -3817;
inline constexpr int kCaptureNotPermitted = -3801;

}  // namespace velkora
