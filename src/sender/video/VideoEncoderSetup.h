#pragma once
// Starting a video encoder for a capture: the codec the session chose, the bit rate of its quality (held
// under the adaptive plan's), low-latency rate control when wished, and the fallbacks when a session
// cannot be created: first without low-latency rate control, then from HEVC to H.264 at a rate H.264 can
// carry. Logs what it chose and builds the "streamCodecState" message for the receiver.
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "sender/video/Codec.h"
#include "sender/video/FrameRatePolicy.h"

namespace velkora {

class SenderVideoEncoder;

struct VideoEncoderRequest {
    int width = 0;
    int height = 0;
    int fps = 0;
    bool lowLatencyWished = true;  // the "lowlatency" default
    CodecDecision decision;        // the session's codec choice for this size and rate
    StreamQuality quality = StreamQuality::best;
    // The adaptive plan's bit rate, read again before every attempt; empty or none: no plan.
    std::function<std::optional<int>()> adaptivePlanBitRate;
    // For the log and the receiver.
    bool helloReceived = false;
    std::optional<std::vector<std::string>> receiverCodecs;
    CodecPreference codecPreference = CodecPreference::automatic;
    StreamingProfile profile = StreamingProfile::custom;
    // The encoder replaced keeps the pictures it was given and delivers them before the new one's.
    bool deliverPicturesInFlight = false;
};

struct VideoEncoderSetup {
    StreamCodec codec = StreamCodec::h264;
    std::string reason;
    int fps = 0;  // lower than asked after a fall back to H.264
    int bitRate = 0;
    std::string lowLatencyRC;  // "true", "false (fallback)" or "false"
    // The receiver learns the codec ("streamCodecState") only when its hello listed codecs.
    bool announceCodec = false;
};

// The error's code is 4 and its message the text a caller may show.
Result<VideoEncoderSetup> setUpVideoEncoder(SenderVideoEncoder& encoder, const VideoEncoderRequest& request);

// The "encoder ready: ..." line of a setup.
std::string encoderReadyLine(const VideoEncoderRequest& request, const VideoEncoderSetup& setup);



}  // namespace velkora
