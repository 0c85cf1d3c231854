#pragma once
// One live video compression session: libx264 (H.264) or libx265 (HEVC) through libavcodec, set up for
// real-time streaming (no frame reordering, no look-ahead, speed before quality). Pictures are converted
// from BGRA (EncoderPictureConverter) on a conversion queue of their own, one picture ahead of the encoder, and
// encoded in order on the session's own serial queue; each submitted picture gets exactly one answer on
// that queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sender/video/Codec.h"
#include "sender/capture/PixelBuffer.h"

namespace velkora {

class SerialQueue;

// The status of a submission to, or an answer from, a session that has been invalidated.
inline constexpr int32_t kEncoderSessionInvalid = -12903;

// The parameter sets of a session's stream (HEVC: VPS, SPS, PPS; H.264: SPS, PPS), without start codes.
struct VideoFormatDescription {
    StreamCodec codec = StreamCodec::h264;
    std::vector<std::vector<uint8_t>> parameterSets;
    // The colour labels the encoder was told to write, as FFmpeg numbers them (the H.273 code points, 2
    // for unspecified; range 0 unspecified, 1 limited, 2 full), and its bits per sample.
    int colourPrimaries = 2, colourTransfer = 2, colourMatrix = 2, colourRange = 0, bitsPerSample = 8;

    // How many sets the stream has; none when the description holds none.
    std::optional<int> parameterSetCount() const;
    // The set at `index`, or none.
    const std::vector<uint8_t>* parameterSet(size_t index) const;
};

// One encoded picture as the session hands it out: its NAL units each behind a 4-byte big-endian length.
struct EncodedSample {
    std::optional<std::vector<uint8_t>> data;  // none: the sample carries no data
    std::optional<bool> notSync;               // the "not a key frame" mark; none when it was not set
    std::shared_ptr<const VideoFormatDescription> format;
    int64_t presentationTime = 0;  // as submitted
    // The picture as the stream carries it, exact or within about a grey level: a refinement's last step,
    // or a small change encoded after one by the refinement's own encoder.
    bool exact = false;
};

// The steps of a refinement. A quick one comes out in a few milliseconds at a quality that reads text well
// (about 38 dB); the exact one (without loss, or at a fine quantiser where that is smaller) takes ten times
// as long.
enum class RefinementStep : uint8_t { quick, exact };

struct VideoEncoderSettings {
    int width = 0;
    int height = 0;
    int frameRate = 60;
    int bitRate = 0;  // average, bits per second
    StreamCodec codec = StreamCodec::h264;
    bool lowLatencyRateControl = false;  // bound every frame's size tightly to the average rate
};

class VideoEncoderSession {
public:
    // Called once per submitted picture: status 0 with the sample, status 0 without a sample when the
    // encoder dropped the picture, or a failure status without a sample.
    using OutputHandler = std::function<void(int32_t status, std::optional<EncodedSample> sample)>;

    // Opens a session; the status is 0 with a session, or a negative error code without one.
    static std::pair<int32_t, std::shared_ptr<VideoEncoderSession>> create(const VideoEncoderSettings& settings);

    ~VideoEncoderSession();
    VideoEncoderSession(const VideoEncoderSession&) = delete;
    VideoEncoderSession& operator=(const VideoEncoderSession&) = delete;

    // Queues one picture (scaled to the session's size when it differs). 0: `handler` runs exactly once
    // later. Any other status: the picture was refused and `handler` never runs.
    int32_t encodeFrame(const PixelBuffer& picture, int64_t presentationTime, bool forceKeyFrame,
                        OutputHandler handler);

    // Queues one picture as a refinement: a key frame of its own from an encoder with its own parameter sets
    // (the sample's format), in order with the other pictures. The exact step: the 4:2:0 picture the stream
    // carries without loss, or at a fine constant quantiser where that comes out smaller; the quick one at
    // a quantiser that reads text well. Statuses as `encodeFrame`.
    // After an exact refinement, a picture that differs from the refined one in a small part (a ticking
    // clock) is encoded by the refinement's encoder, as a frame that skips every macroblock but those of
    // the change and keeps the picture exact; any other picture goes to the stream's encoder again, from
    // a key frame.
    int32_t refineFrame(const PixelBuffer& picture, int64_t presentationTime, OutputHandler handler,
                        RefinementStep step = RefinementStep::exact);
    // Ends the session; pictures still waiting are answered with kEncoderSessionInvalid. Safe to repeat.
    void invalidate();
    bool isValid() const;

    const VideoEncoderSettings& settings() const { return settings_; }
    const std::shared_ptr<const VideoFormatDescription>& formatDescription() const;

    struct Codec;  // the libavcodec state, touched only on the session's queue

private:
    VideoEncoderSession(VideoEncoderSettings settings, std::shared_ptr<Codec> codec);

    VideoEncoderSettings settings_;
    std::shared_ptr<Codec> codec_;
    std::shared_ptr<SerialQueue> queue_;            // the encoder's
    std::shared_ptr<SerialQueue> conversionQueue_;  // BGRA to the encoder's format, a picture ahead
};

}  // namespace velkora
