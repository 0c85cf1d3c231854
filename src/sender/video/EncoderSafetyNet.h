#pragma once
// What a capture generation whose encoder never produced a frame gets, step by step: HEVC gives way to
// H.264 for the rest of the session; H.264 steps the frame rate down one tier, once per generation; at
// the lowest tier the capture goes to recovery.
#include <optional>
#include <string>

#include "sender/video/Codec.h"

namespace velkora {

struct EncoderSafetyNetStep {
    enum class Kind { fallBackToH264, stepDown, enterRecovery };
    Kind kind = Kind::enterRecovery;
    int fps = 0;  // the new rate of a step down
    std::string logLine;
};

// The largest frame-rate tier below `fps`; none at 1 or less.
std::optional<int> nextLowerFrameRateTier(int fps);

// `failureLimit` failed encodes at `width` x `height` and `fps` without one frame.
EncoderSafetyNetStep decideEncoderSafetyNet(StreamCodec codec, bool hevcFailedAtRuntime, int fps, int failureLimit,
                                            int width, int height);

}  // namespace velkora
