/*
 * Picks H.264 or HEVC for a stream and turns the codec and quality settings into stored text and
 * user-facing wording. `chooseCodec` is the session's way in: it checks the receiver's codec list,
 * lets `decideStreamCodec` weigh the preference against picture size and frame rate, then
 * overrides an HEVC result if that encoder has already failed. `h264SafeFrameRate` and the
 * automatic choice share the same macroblock count and rate limit, so they agree on what H.264 can
 * carry. Nothing is kept between calls except the cached encoder lookup.
 */
#include "sender/video/Codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>

namespace velkora {

namespace {

constexpr int64_t kMacroblockRateLimit = 2'073'600;
// Exactly half the rate limit, so dividing the rate by an accepted count gives at least 2 and
// `h264SafeFrameRate` never drops below 1.
constexpr int64_t kMaxMacroblocks = 1'036'800;

// Macroblocks of a picture, or none when a side is empty, the product overflows or it exceeds the limit.
std::optional<int64_t> macroblocks(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // Partial blocks count as whole ones: 1920x1080 is 120 across and 68 down (67.5 rounded up),
    // 8160 in all. Adding the remainder test, rather than 15 before dividing, cannot overflow for
    // a huge side.
    int64_t across = width / 16 + (width % 16 != 0);
    int64_t down = height / 16 + (height % 16 != 0);
    int64_t count = 0;
    if (__builtin_mul_overflow(across, down, &count)) return std::nullopt;
    if (count < 1 || count > kMaxMacroblocks) return std::nullopt;
    return count;
}

}  // namespace


std::string_view rawValue(CodecPreference preference) {
    switch (preference) {
        case CodecPreference::automatic: return "auto";
        case CodecPreference::h264: return "h264";
        case CodecPreference::hevc: return "hevc";
    }
    return "auto";
}

std::optional<CodecPreference> codecPreferenceFromRaw(std::string_view raw) {
    // Searching through `rawValue` keeps reading and writing in step. The match is exact, so
    // "H264" or an empty text gives none and the caller picks the default.
    for (auto preference : allCodecPreferences)
        if (rawValue(preference) == raw) return preference;
    return std::nullopt;
}

std::string_view detail(CodecPreference preference) {
    switch (preference) {
        case CodecPreference::automatic:
            return "Uses H.264 unless HEVC is needed and available to satisfy the requested stream.";
        case CodecPreference::h264: return "Always uses H.264, the universal compatibility codec.";
        case CodecPreference::hevc:
            return "Uses HEVC when both this computer and the connected device support it, otherwise falls back to "
                   "H.264.";
    }
    return {};
}

std::string_view rawValue(StreamQuality quality) {
    switch (quality) {
        case StreamQuality::best: return "best";
        case StreamQuality::balanced: return "balanced";
        case StreamQuality::fast: return "fast";
    }
    return "best";
}

std::optional<StreamQuality> streamQualityFromRaw(std::string_view raw) {
    // This list is separate from the switch in `rawValue`; a quality added there but not here
    // could be written but not read back.
    for (auto quality : {StreamQuality::best, StreamQuality::balanced, StreamQuality::fast})
        if (rawValue(quality) == raw) return quality;
    return std::nullopt;
}

// The percentages repeat the factors in `qualityScale` (0.75 and 0.5), so a change to one needs
// the other.
std::string_view captureScaleLabel(StreamQuality quality) {
    switch (quality) {
        case StreamQuality::best: return "Best (native)";
        case StreamQuality::balanced: return "Balanced (75%)";
        case StreamQuality::fast: return "Fast (50%)";
    }
    return {};
}

std::string_view captureScaleDetail(StreamQuality quality) {
    switch (quality) {
        case StreamQuality::best:
            return "Pixel-perfect at the device's native resolution. Highest bandwidth and latency.";
        case StreamQuality::balanced: return "75% capture resolution — noticeably lower latency, slight softness.";
        case StreamQuality::fast:
            return "Half resolution — lowest latency and bandwidth, visibly softer. Good for Wi-Fi.";
    }
    return {};
}

int baseBitRate(StreamQuality quality) {
    switch (quality) {
        case StreamQuality::best: return 18'000'000;
        case StreamQuality::balanced: return 10'000'000;
        case StreamQuality::fast: return 6'000'000;
    }
    return 18'000'000;
}

int h264SafeFrameRate(int64_t width, int64_t height) {
    auto count = macroblocks(width, height);
    if (!count) return 1;
    // One below the whole-number quotient keeps the rate strictly under the limit even when the
    // division is exact: 3840x2160 has 32400 macroblocks, the quotient is 64 and the result 63.
    return int(kMacroblockRateLimit / *count - 1);
}

CodecDecision decideStreamCodec(const CodecDecisionInput& input) {
    const bool hevcPossible = input.hevcEncoderAvailable && input.receiverSupportsHEVC;
    switch (input.preference) {
        case CodecPreference::h264: return {StreamCodec::h264, "explicit preference"};
        case CodecPreference::hevc:
            if (hevcPossible) return {StreamCodec::hevc, "explicit preference"};
            return {StreamCodec::h264, "receiver does not advertise hardware HEVC decode"};
        case CodecPreference::automatic: break;
    }
    bool h264Safe;
    // Same bound as `h264SafeFrameRate`, written as a strict comparison: 5120x2880 has 57600
    // macroblocks, the quotient is 36, so 35 fps stays on H.264 and 60 fps asks for HEVC. A
    // picture without a valid count passes only below 2 fps, matching that function's 1.
    if (auto count = macroblocks(input.width, input.height))
        h264Safe = input.frameRate < kMacroblockRateLimit / *count;
    else
        h264Safe = input.frameRate < 2;
    if (h264Safe) return {StreamCodec::h264, "h264 safe configuration satisfies requested stream"};
    if (hevcPossible) return {StreamCodec::hevc, "h264 safe configuration would reduce requested stream"};
    return {StreamCodec::h264, "hevc unavailable — using safest valid h264 configuration"};
}

const char* encoderLibrary(StreamCodec codec) { return codec == StreamCodec::hevc ? "libx265" : "libx264"; }

bool hevcEncoderAvailable() {
    // The static is initialised on the first call, once even with several threads. It tells
    // whether libavcodec has the encoder by that name, not whether opening it will succeed.
    static const bool available = avcodec_find_encoder_by_name(encoderLibrary(StreamCodec::hevc)) != nullptr;
    return available;
}

bool receiverSupportsHEVC(const std::optional<std::vector<std::string>>& codecs) {
    return codecs && std::find(codecs->begin(), codecs->end(), "hevc") != codecs->end();
}

CodecDecision chooseCodec(CodecPreference preference, bool hevcAvailable,
                          const std::optional<std::vector<std::string>>& receiverCodecs, int64_t width,
                          int64_t height, int64_t frameRate, bool hevcFailedAtRuntime) {
    auto decision = decideStreamCodec(
        {preference, hevcAvailable, receiverSupportsHEVC(receiverCodecs), width, height, frameRate});
    // Applied last, so a stream that would have used H.264 anyway keeps its own reason and only a
    // replaced HEVC choice reports the recovery.
    if (decision.codec == StreamCodec::hevc && hevcFailedAtRuntime)
        return {StreamCodec::h264, std::string(kHEVCRecoveredReason)};
    return decision;
}

}  // namespace velkora
