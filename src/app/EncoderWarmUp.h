#pragma once
// Warms the video encoder up: after `delaySeconds`, off the main thread, opens and closes a 64 by 64
// HEVC encoder so that the first real session starts faster.
namespace velkora {

void warmUpVideoEncoder(double delaySeconds);

// The warm-up itself: opens and closes the encoder now; returns the status (0, or a negative error code).
int warmUpVideoEncoderNow();

}  // namespace velkora
