#pragma once
// How fast a session streams: the rate asked for by the streaming profile, limited by the receiver, the
// H.264 encoder and the receiver user's ceiling, with the reason for the limit; the maximum-frame-rate
// choices offered to a receiver; and the "maxFPSState" message that reports all of it.
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adaptive/RefreshNegotiationResult.h"
#include "sender/video/Codec.h"

#include "wire/StreamStateMessages.h"

namespace velkora {

class UserDefaults;

enum class StreamingProfile { efficiency, performance, custom };
std::string_view rawValue(StreamingProfile profile);

// The tiers a receiver may pick as its maximum frame rate.
inline constexpr std::array<int, 7> kMaxFPSTiers{1, 5, 10, 24, 30, 60, 120};


namespace StreamingFPSPolicy {

enum class LimitReason { requested, receiverCapability, encoderThroughput, userCeiling };
std::string_view rawValue(LimitReason reason);

struct Rate {
    int fps = 0;
    LimitReason reason = LimitReason::requested;
    bool operator==(const Rate&) const = default;
};

// Efficiency 60, performance 120; custom: the custom rate, at least 1, and 120 when absent or above.
int requestedFrameRate(StreamingProfile profile, std::optional<int> customRate);

// The smallest of the requested rate, the receiver's maximum (1...120, 60 when it reported none) and the
// user's ceiling; the reason is the first limit, in that order, that sets the rate other than the request.
Rate frameRate(StreamingProfile profile, std::optional<int> customRate, std::optional<int> receiverMaxFPS,
               std::optional<int> userCeiling);
// The same with the encoder-safe rate as a limit between the receiver's maximum and the user's ceiling.
Rate frameRateWithEncoder(StreamingProfile profile, std::optional<int> customRate, std::optional<int> receiverMaxFPS,
                          std::optional<int> userCeiling, int encoderSafeFPS);

}  // namespace StreamingFPSPolicy

// The tiers not above the cap: the encoder-safe rate (1...60) when the receiver reported no maximum,
// else the smallest of the encoder-safe rate, the receiver's maximum and 120.
std::vector<int> maxFPSTiers(std::optional<int> receiverMaxFPS, int encoderSafeFPS);

// The frame rates an adaptive session may move between: every limit on the rate as a stage, the
// smallest of them as the capability ceiling, the targets below it and the rate to start at. A receiver
// that reports no effective refresh rate gets the plain policy rate as its only target.
namespace RefreshNegotiation {

struct Inputs {
    StreamingProfile profile = StreamingProfile::custom;
    std::optional<int> customRate;
    std::optional<int> sourceRefreshHz;
    std::optional<int> receiverMaxFPS;       // the hello's "maxFPS"
    std::optional<int> receiverEffectiveHz;  // the hello's "effHz"; none for an older receiver
    std::optional<int> userLimitFPS;         // the receiver user's ceiling when enabled
    int64_t encodeWidth = 0;
    int64_t encodeHeight = 0;
    bool codecIsHEVC = false;
    std::optional<int64_t> decoderPixelRate;
};

Result negotiate(const Inputs& inputs);

}  // namespace RefreshNegotiation

// What the frame rate of a capture depends on besides its size.
struct FrameRateInputs {
    StreamingProfile profile = StreamingProfile::custom;
    std::optional<int> customFPS;
    std::optional<int> helloMaxFPS;  // none before the hello
    ReceiverMaxFPSPreference receiverPreference;
    // For the codec decision.
    CodecPreference codecPreference = CodecPreference::automatic;
    bool hevcAvailable = false;
    std::optional<std::vector<std::string>> receiverCodecs;
    bool hevcFailedAtRuntime = false;
};

// The rate to capture and encode a width x height picture at; H.264 is held to its macroblock limit.
StreamingFPSPolicy::Rate targetFrameRate(const FrameRateInputs& inputs, int64_t width, int64_t height);

// The "maxFPSState" message for a receiver with protocol version `pv`, or none when it is older than 15.
std::optional<nlohmann::ordered_json> makeMaxFPSStateMessage(std::optional<int64_t> pv, const FrameRateInputs& inputs,
                                                             int64_t captureWidth, int64_t captureHeight);

}  // namespace velkora
