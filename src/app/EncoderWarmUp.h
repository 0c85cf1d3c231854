#pragma once
// Warms the video encoder up: after `delaySeconds`, off the main thread, opens and closes a 64 by 64
// HEVC encoder so that the first real session starts faster.
#include <functional>

namespace velkora {

// `finished`, when given, gets the status on the warm-up queue after the log line.
void warmUpVideoEncoder(double delaySeconds, std::function<void(int status)> finished = {});

// The warm-up itself: opens and closes the encoder now; returns the status (0, or a negative error code).
int warmUpVideoEncoderNow();

}  // namespace velkora
