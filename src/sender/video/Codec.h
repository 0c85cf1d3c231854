#pragma once
// Which video codec a stream uses and why, and the user-facing texts of the codec and quality settings.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/StreamStateMessages.h"

namespace velkora {

inline constexpr auto allStreamCodecs = allCases<StreamCodec>();
inline std::optional<StreamCodec> streamCodecFromRaw(std::string_view raw) { return enumFromRaw<StreamCodec>(raw); }

// The user's codec preference, stored under "codecPreference". `automatic` is written "auto".
enum class CodecPreference { automatic, h264, hevc };
inline constexpr std::array allCodecPreferences{CodecPreference::automatic, CodecPreference::h264,
                                                CodecPreference::hevc};
std::string_view rawValue(CodecPreference preference);
std::optional<CodecPreference> codecPreferenceFromRaw(std::string_view raw);
// The explanation shown under the setting.
std::string_view detail(CodecPreference preference);

enum class StreamQuality { best, balanced, fast };
std::string_view rawValue(StreamQuality quality);
std::optional<StreamQuality> streamQualityFromRaw(std::string_view raw);
std::string_view captureScaleLabel(StreamQuality quality);
std::string_view captureScaleDetail(StreamQuality quality);
// The encoder's average bit rate for a quality, in bits per second.
int baseBitRate(StreamQuality quality);

struct CodecDecisionInput {
    CodecPreference preference = CodecPreference::automatic;
    bool hevcEncoderAvailable = false;
    bool receiverSupportsHEVC = false;
    int64_t width = 0;
    int64_t height = 0;
    int64_t frameRate = 0;
};

struct CodecDecision {
    StreamCodec codec = StreamCodec::h264;
    std::string reason;
    bool operator==(const CodecDecision&) const = default;
};

CodecDecision decideStreamCodec(const CodecDecisionInput& input);

// The highest frame rate H.264 carries at this size within its macroblock-rate limit; 1 for an empty or
// oversized picture.
int h264SafeFrameRate(int64_t width, int64_t height);

// The libavcodec encoder that encodes `codec` here: libx264 (H.264) or libx265 (HEVC).
const char* encoderLibrary(StreamCodec codec);

// Whether this machine can encode HEVC; asked once per process.
bool hevcEncoderAvailable();

// A receiver supports HEVC when its hello lists the exact text "hevc".
bool receiverSupportsHEVC(const std::optional<std::vector<std::string>>& codecs);

// The session's decision: `decideStreamCodec`, then H.264 for the rest of a session whose HEVC encoder
// failed at runtime.
CodecDecision chooseCodec(CodecPreference preference, bool hevcAvailable,
                          const std::optional<std::vector<std::string>>& receiverCodecs, int64_t width,
                          int64_t height, int64_t frameRate, bool hevcFailedAtRuntime);

inline constexpr std::string_view kHEVCRecoveredReason = "hevc unavailable at runtime — recovered to h264";

}  // namespace velkora
