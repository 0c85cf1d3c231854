// The libavcodec decode session: low delay, slice threads only (frame threads would hold pictures back,
// so each sample still answers its own picture at once), bitstream errors reported instead of concealed,
// pictures handed on as the decoder's own frames, not copied: a picture nobody holds any more lets its
// frame's buffer go back to the decoder's pool, which writes it again, so a steady stream allocates (and
// zero-fills) no picture per frame.
#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "receiver/media/VideoDecodeSession.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// A picture and the frame whose planes it reads, kept for the next ones once let go of.
struct PooledPicture {
    DecodedPicture picture;
    AVFrame* frame = av_frame_alloc();
    ~PooledPicture() { av_frame_free(&frame); }
};

// Pictures let go of, kept for the next ones. Shared with the pictures themselves, which may outlive the
// session (the window keeps the last one); a frame they hold keeps its buffer, which is the decoder's pool's.
struct PicturePool {
    // One being written, one shown, one waiting and one to spare; more let go at once are freed.
    static constexpr size_t kKept = 4;
    std::mutex lock;
    std::vector<std::unique_ptr<PooledPicture>> free;

    // A kept picture (its own bytes keep their room when it had that size before), or a new one.
    static std::shared_ptr<PooledPicture> take(const std::shared_ptr<PicturePool>& pool, int width, int height) {
        std::unique_ptr<PooledPicture> pooled;
        {
            std::lock_guard guard(pool->lock);
            auto same = std::find_if(pool->free.begin(), pool->free.end(), [&](const auto& kept) {
                return kept->picture.width == width && kept->picture.height == height;
            });
            if (same == pool->free.end() && !pool->free.empty()) same = pool->free.begin();
            if (same != pool->free.end()) {
                pooled = std::move(*same);
                pool->free.erase(same);
            }
        }
        if (!pooled) pooled = std::make_unique<PooledPicture>();
        if (!pooled->frame) return nullptr;
        return std::shared_ptr<PooledPicture>(pooled.release(), [pool](PooledPicture* done) {
            std::unique_ptr<PooledPicture> owned(done);
            av_frame_unref(owned->frame);  // the decoder's buffer goes back to its pool
            std::lock_guard guard(pool->lock);
            if (pool->free.size() < kKept) pool->free.push_back(std::move(owned));
        });
    }
};

class FFmpegVideoDecodeSession final : public VideoDecodeSession {
public:
    explicit FFmpegVideoDecodeSession(CompressedVideoFormat format) : format_(std::move(format)) {}
    ~FFmpegVideoDecodeSession() override {
        sws_freeContext(scaler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }

    int32_t openCodec() {
        const AVCodec* codec = avcodec_find_decoder(format_.codec == StreamCodec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
        if (!codec) return AVERROR_DECODER_NOT_FOUND;
        context_ = avcodec_alloc_context3(codec);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!context_ || !packet_ || !frame_) return AVERROR(ENOMEM);
        // As many slice threads as the decoder finds cores for (up to 16): a frame's slices side by side.
        context_->thread_count = 0;
        context_->thread_type = FF_THREAD_SLICE;
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        context_->err_recognition = AV_EF_EXPLODE;
        std::vector<uint8_t> extradata;
        for (const auto& set : format_.parameterSets) {
            extradata.insert(extradata.end(), std::begin(kStartCode), std::end(kStartCode));
            extradata.insert(extradata.end(), set.begin(), set.end());
        }
        context_->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context_->extradata) return AVERROR(ENOMEM);
        std::memcpy(context_->extradata, extradata.data(), extradata.size());
        context_->extradata_size = int(extradata.size());
        return avcodec_open2(context_, codec, nullptr);
    }

    bool canAccept(const CompressedVideoFormat& format) const override { return format == format_; }

    Output decode(const CompressedVideoSample& sample) override {
        // Length prefixes become start codes: the same size, so the bytes are copied once.
        if (av_new_packet(packet_, int(sample.data.size())) < 0) return {AVERROR(ENOMEM), nullptr};
        std::memcpy(packet_->data, sample.data.data(), sample.data.size());
        for (size_t at = 0; at + 4 <= sample.data.size();) {
            const size_t length = readFrameLength(packet_->data + at);
            std::memcpy(packet_->data + at, kStartCode, 4);
            at += 4 + length;
        }
        int sent = avcodec_send_packet(context_, packet_);
        av_packet_unref(packet_);
        if (sent < 0) return {sent, nullptr};
        int received = avcodec_receive_frame(context_, frame_);
        if (received == AVERROR(EAGAIN)) return {0, nullptr};
        if (received < 0) return {received, nullptr};
        auto picture = takePicture();
        av_frame_unref(frame_);
        return {picture ? 0 : AVERROR(ENOMEM), picture};
    }

private:
    // The decoder's planar 4:2:0 frame is held as it is: the window converts it once, at its own size.
    // Other formats the decoder may give are converted to NV12 in the picture's own bytes.
    DecodedPictureRef takePicture() {
        const int width = frame_->width, height = frame_->height;
        auto pooled = PicturePool::take(pool_, width, height);
        if (!pooled) return nullptr;
        DecodedPicture& picture = pooled->picture;
        picture.matrix = frame_->colorspace == AVCOL_SPC_BT709 ? PictureMatrix::bt709 : PictureMatrix::bt601;
        if (frame_->format == AV_PIX_FMT_YUV420P) {
            av_frame_move_ref(pooled->frame, frame_);
            picture.width = width;
            picture.height = height;
            picture.layout = PictureLayout::planar;
            for (int plane = 0; plane < 3; ++plane) {
                const AVFrame* frame = pooled->frame;
                if (frame->linesize[plane] <= 0) return nullptr;
                picture.planes[plane] = frame->data[plane];
                picture.strides[plane] = frame->linesize[plane];
                picture.planeBytes[plane] = size_t(frame->linesize[plane]) * size_t(plane == 0 ? height : (height + 1) / 2);
            }
        } else {
            scaler_ = sws_getCachedContext(scaler_, width, height, AVPixelFormat(frame_->format), width, height,
                                           AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
            if (!scaler_) return nullptr;
            picture.makeNv12(width, height);
            uint8_t* planes[4] = {picture.ownPlane(0), picture.ownPlane(1), nullptr, nullptr};
            int strides[4] = {picture.strides[0], picture.strides[1], 0, 0};
            if (sws_scale(scaler_, frame_->data, frame_->linesize, 0, height, planes, strides) != height) return nullptr;
        }
        return DecodedPictureRef(pooled, &picture);
    }

    CompressedVideoFormat format_;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* scaler_ = nullptr;
    std::shared_ptr<PicturePool> pool_ = std::make_shared<PicturePool>();
};

}  // namespace

Result<std::unique_ptr<VideoDecodeSession>, int32_t> VideoDecodeSession::open(const CompressedVideoFormat& format) {
    auto session = std::make_unique<FFmpegVideoDecodeSession>(format);
    if (int32_t status = session->openCodec(); status < 0) return unexpected(status);
    return std::unique_ptr<VideoDecodeSession>(std::move(session));
}

}  // namespace velkora
