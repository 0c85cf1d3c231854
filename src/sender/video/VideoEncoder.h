#pragma once
// The video encoder of one sender session: owns the live compression session, replaces it on every
// configuration and stamps each session with a token, so that output of a session that has since been
// replaced is recognised as stale. Also turns an encoded sample into the Annex-B bytes the video channel
// carries.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/Clock.h"
#include "sender/video/Codec.h"
#include "sender/video/VideoEncoderSession.h"

namespace velkora {

class Scheduler;

class SenderVideoEncoder {
public:
    using SessionFactory =
        std::function<std::pair<int32_t, std::shared_ptr<VideoEncoderSession>>(const VideoEncoderSettings&)>;

    // `factory` opens sessions; the program uses VideoEncoderSession::create.
    explicit SenderVideoEncoder(SessionFactory factory = &VideoEncoderSession::create);
    ~SenderVideoEncoder();

    // Ends the live session, if any, and advances the token. Safe at any time and more than once.
    void invalidate();

    // Replaces the session: the old one ends first. Returns 0 when a new session is installed, else the
    // creation status (and no session is left). With `deliverPicturesInFlight`, an old session of the
    // same codec is not ended at once: it encodes the pictures it was given, and its frames count as
    // current (`outputCodec`) until the first frame of the new session goes out (`frameDelivered`), so
    // that a replacement for another picture size or rate loses no picture.
    int32_t configure(int width, int height, int frameRate, int bitRate, StreamCodec codec,
                      bool lowLatencyRateControl, bool deliverPicturesInFlight = false);
    // A frame of the session `token` was read with goes out: the first of the current session ends the
    // replaced one still finishing its pictures (what it answers after that is stale).
    void frameDelivered(uint64_t token);

    struct Current {
        std::shared_ptr<VideoEncoderSession> session;
        uint64_t token = 0;
    };
    // The session and its token, read together.
    Current current() const;
    bool hasSession() const;
    uint64_t sessionToken() const;
    StreamCodec sessionCodec() const;

    // The codec of the session that `token` was read with, or none when that session has been replaced.
    std::optional<StreamCodec> outputCodec(uint64_t token) const;

    // A sample is a key frame unless it is marked "not sync" with the value true.
    static bool isSyncSample(const EncodedSample& sample);

    // The sample as Annex-B: for a key frame its parameter sets first, then its NAL units, each behind
    // 00 00 00 01. A truncated last unit is left out. None when the sample has no data.
    static std::optional<std::vector<uint8_t>> annexB(const EncodedSample& sample, StreamCodec codec);

private:
    SessionFactory factory_;
    mutable std::mutex lock_;
    std::shared_ptr<VideoEncoderSession> session_;
    StreamCodec sessionCodec_ = StreamCodec::h264;
    uint64_t sessionToken_ = 0;
    // A replaced session finishing the pictures it was given, with the token it was read with.
    struct Finishing {
        std::shared_ptr<VideoEncoderSession> session;
        uint64_t token = 0;
        StreamCodec codec = StreamCodec::h264;
    };
    std::optional<Finishing> finishing_;
};

// Opens and at once closes a small HEVC session some time after launch, so that the first real session
// starts quickly; logs "encoder warm-up: status=<status> ms=<elapsed>".
void warmUpEncoder(Scheduler& queue, Duration after,
                   SenderVideoEncoder::SessionFactory factory = &VideoEncoderSession::create);

}  // namespace velkora
