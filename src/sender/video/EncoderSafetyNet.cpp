/*
 * Chooses the next step, and its log line, after an encoder has failed its allowed attempts. It
 * only decides: the caller applies the step and passes the new codec, rate and failure flag next
 * time.
 */
#include "sender/video/EncoderSafetyNet.h"

#include "sender/video/FrameRatePolicy.h"

namespace velkora {

std::optional<int> nextLowerFrameRateTier(int fps) {
    std::optional<int> lower;
    // The last match wins, so the result is the nearest lower tier only while `kMaxFPSTiers` is in
    // ascending order.
    for (int tier : kMaxFPSTiers)
        if (tier < fps) lower = tier;
    return lower;
}

EncoderSafetyNetStep decideEncoderSafetyNet(StreamCodec codec, bool hevcFailedAtRuntime, int fps, int failureLimit,
                                            int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string attempts = std::to_string(failureLimit) + " attempts at ";
    // Tested before the rate, so leaving HEVC keeps `fps` unchanged.
    if (codec == StreamCodec::hevc && !hevcFailedAtRuntime)
        return {EncoderSafetyNetStep::Kind::fallBackToH264, fps,
                "encoder failure safety net: HEVC produced no frames after " + attempts + size +
                    " — falling back to H.264 for this session"};
    const std::string at = "encoder failure safety net: no successful frames after " + attempts + size + "@" +
                           std::to_string(fps);
    if (auto tier = nextLowerFrameRateTier(fps))
        return {EncoderSafetyNetStep::Kind::stepDown, *tier,
                at + " — recovering once at " + std::to_string(*tier) + " FPS"};
    return {EncoderSafetyNetStep::Kind::enterRecovery, fps,
            at + ", already at the lowest FPS tier — entering capture recovery"};
}

}  // namespace velkora
