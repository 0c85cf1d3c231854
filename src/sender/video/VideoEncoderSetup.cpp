/*
 * Tries encoder configurations in turn until one leaves the encoder with a session, and describes
 * the one that held. Up to four attempts run in order: the chosen codec as wished, the same
 * without low-latency rate control, then, if that codec was HEVC, H.264 in the same two steps.
 * Codec, frame rate, bit rate and reason are locals that each fallback rewrites, so the log lines
 * and the returned setup tell what was really configured.
 */
#include "sender/video/VideoEncoderSetup.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "sender/video/VideoEncoder.h"

namespace velkora {

namespace {

constexpr int kEncoderStartFailed = 4;

int bitRateFor(const VideoEncoderRequest& request) {
    int rate = baseBitRate(request.quality);
    // The plan can only lower the rate: with a base of 40,000,000, a plan of 25,000,000 gives
    // 25,000,000 and one of 60,000,000 leaves 40,000,000.
    if (request.adaptivePlanBitRate)
        if (auto plan = request.adaptivePlanBitRate()) rate = std::min(rate, *plan);
    return rate;
}

std::string receiverCodecsText(const VideoEncoderRequest& request) {
    // Without a hello, or with a hello that listed no codecs, the log says h264. A list that
    // arrived empty gives empty text instead.
    if (!request.helloReceived || !request.receiverCodecs) return "h264";
    std::string text;
    for (const auto& codec : *request.receiverCodecs) {
        if (!text.empty()) text += ", ";
        text += codec;
    }
    return text;
}

}  // namespace


std::string encoderReadyLine(const VideoEncoderRequest& request, const VideoEncoderSetup& setup) {
    // The bit rate is divided as an integer, so 7,500,000 reads 7Mbps.
    return "encoder ready: " + std::to_string(request.width) + "x" + std::to_string(request.height) + "@" +
           std::to_string(setup.fps) + " " + (setup.codec == StreamCodec::hevc ? "HEVC" : "H.264") + " " +
           std::to_string(setup.bitRate / 1'000'000) + "Mbps quality=" + std::string(rawValue(request.quality)) +
           " profile=" + std::string(rawValue(request.profile)) + " lowLatencyRC=" + setup.lowLatencyRC;
}

Result<VideoEncoderSetup> setUpVideoEncoder(SenderVideoEncoder& encoder, const VideoEncoderRequest& request) {
    const int w = request.width, h = request.height;
    const bool lowLatency = request.lowLatencyWished;
    StreamCodec codec = request.decision.codec;
    std::string reason = request.decision.reason;
    int fps = request.fps;
    bool lowLatencyFallback = false;
    int bitRate = bitRateFor(request);

    int32_t status = encoder.configure(w, h, fps, bitRate, codec, lowLatency, request.deliverPicturesInFlight);
    // The session decides, not the status, which is kept for the log and the error message.
    if (!encoder.hasSession() && lowLatency) {
        log(std::string(encoderLibrary(codec)) + " encoder open failed with low-latency rate control (status " +
            std::to_string(status) + ") — retrying without the low-latency rate cap");
        // Asked for again because the adaptive plan may have moved since the failed attempt.
        bitRate = bitRateFor(request);
        status = encoder.configure(w, h, fps, bitRate, codec, false);
        lowLatencyFallback = true;
    }
    // Reached after one failed attempt when low latency was not wished, after two when it was.
    if (!encoder.hasSession() && codec == StreamCodec::hevc) {
        int safe = h264SafeFrameRate(w, h);
        std::string line = "HEVC encoder creation failed at runtime (status " + std::to_string(status) +
                           ") despite advertised capability — falling back to H.264";
        if (safe < fps) line += " at its safe FPS (" + std::to_string(fps) + " -> " + std::to_string(safe) + ")";
        log(line);
        reason = std::string(kHEVCRecoveredReason);
        // The safe rate is only a ceiling: 120 asked with 60 safe gives 60, while 30 asked stays
        // 30.
        fps = std::min(safe, fps);
        codec = StreamCodec::h264;
        // H.264 starts over with low-latency rate control as wished, so a fallback made under HEVC
        // must not show in the setup.
        lowLatencyFallback = false;
        bitRate = bitRateFor(request);
        status = encoder.configure(w, h, fps, bitRate, codec, lowLatency);
        if (!encoder.hasSession() && lowLatency) {
            bitRate = bitRateFor(request);
            status = encoder.configure(w, h, fps, bitRate, codec, false);
            lowLatencyFallback = true;
        }
    }
    // By now codec and status belong to the last attempt, so the message names the encoder that
    // failed last.
    if (!encoder.hasSession()) {
        log("FATAL: " + std::string(encoderLibrary(codec)) + " encoder open failed (status " + std::to_string(status) + ")");
        return failure("This computer's video encoder could not be started (encoder error " + std::to_string(status) +
                           ")",
                       kEncoderStartFailed);
    }

    VideoEncoderSetup setup;
    setup.codec = codec;
    setup.reason = reason;
    setup.fps = fps;
    setup.bitRate = bitRate;
    setup.lowLatencyRC = !lowLatency ? "false" : lowLatencyFallback ? "false (fallback)" : "true";
    log("receiver codecs: " + receiverCodecsText(request) + " codec preference: " +
        std::string(rawValue(request.codecPreference)) + " effective codec: " + std::string(rawValue(codec)) +
        " reason: " + reason);
    log(encoderReadyLine(request, setup));
    setup.announceCodec = request.helloReceived && request.receiverCodecs.has_value();
    return setup;
}

}  // namespace velkora
