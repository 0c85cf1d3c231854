#pragma once
// The receiver's video path before decoding: reads a video payload's timing prefix, cuts its Annex-B
// bytes into NAL units, keeps the stream's parameter sets, builds the stream format when they are
// complete or have changed, and packs the remaining units of the frame as one sample. It also follows
// the two control messages that change the video configuration ("videoState", "streamCodecState").
// Used on the frame pipeline's queue only.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "receiver/media/CompressedVideo.h"
#include "receiver/media/SequenceParameterSet.h"

namespace velkora {

class VideoFrameAssembler {
public:
    // Status logged when the parameter sets do not describe a readable picture size.
    static constexpr int32_t kUnreadableParameterSets = -1;

    struct Frame {
        CompressedVideoSampleRef sample;
        std::optional<double> captureMs;
        std::optional<double> sendMs;
    };
    struct Result {
        // A newly built format and its picture size.
        std::shared_ptr<const CompressedVideoFormat> newFormat;
        std::optional<Frame> frame;
    };

    // One video payload (never a control-looking one: the caller routes those first).
    Result handleVideoPayload(std::span<const uint8_t> payload);
    // Follows "videoState" and "streamCodecState"; everything else, and bytes that are not a JSON object,
    // change nothing.
    void observeControlMessage(std::span<const uint8_t> payload);
    // A new connection: forgets the parameter sets, the format, the format last logged and the video-off
    // state; keeps the codec.
    void reset();

    StreamCodec codec() const { return codec_; }
    bool hasFormat() const { return format_ != nullptr; }

private:
    void store(std::optional<std::vector<uint8_t>>& slot, std::span<const uint8_t> unit);
    void dropParameterSets();
    std::shared_ptr<const CompressedVideoFormat> buildFormat();
    CompressedVideoSampleRef makeSample(const std::vector<std::span<const uint8_t>>& units, std::optional<double> capturedMs,
                                        std::optional<double> changedMs) const;

    std::optional<std::vector<uint8_t>> sps_;
    std::optional<std::vector<uint8_t>> pps_;
    std::optional<std::vector<uint8_t>> vps_;
    std::shared_ptr<const CompressedVideoFormat> format_;
    std::string lastFormatLine_;  // the "format description built" line last logged
    StreamCodec codec_ = StreamCodec::h264;
    bool videoEnabled_ = true;
};

}  // namespace velkora
