#include "sender/video/VideoEncoderSession.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>
#include <span>
#include <string>

#include "foundation/Executor.h"
#include "foundation/StageTrace.h"
#include "sender/video/EncoderPictureConverter.h"
#include "sender/video/X264Refiner.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "wire/video/AnnexB.h"

namespace velkora {

namespace {

// Key frames come at least this often even when nobody asks: every 3600 frames or 60 seconds.
constexpr int kMaxKeyFrameInterval = 3600;
constexpr int kMaxKeyFrameIntervalSeconds = 60;

// A refinement is a key frame of the picture as the stream carries it (8-bit 4:2:0) without loss. H.264
// also encodes it at this constant quantiser, within about a grey level of it (56-59 dB on text), and sends
// the smaller of the two: a page of text comes out exact and smaller than any lossy form of it, while a
// photograph's noise costs less at the quantiser. libx265 keeps sharp text at only about 51 dB at that
// quantiser (53 at 4), so HEVC refines without loss alone.
constexpr int kFineQuantiser = 10;
// A refinement's quick step: text reads well at this quantiser (about 38 dB), and its key frame comes out
// at the fastest preset in a few milliseconds at 1080p (and decodes as fast), before the exact step's
// long encoding.
constexpr int kQuickQuantiser = 27;
// A picture that differs from the refined one within this share of its area (a clock, a cursor's blink,
// a word typed) goes on from the refinement's encoder.
constexpr int kSmallChangeShare = 32;  // 1 in 32

// Which encoder a context is opened as.
enum class EncoderRole { stream, losslessRefinement, fineRefinement, quickRefinement };

// The rectangle around all the pixels in which `picture` differs from `before` (empty where none does);
// none when their sizes differ.
std::optional<PixelBufferRect> changedRect(const PixelBuffer& before, const PixelBuffer& picture) {
    if (before.width != picture.width || before.height != picture.height || !before.base || !picture.base)
        return std::nullopt;
    // A buffer's pixels never change once handed on: the same buffer again is the same picture.
    if (before.base == picture.base && before.owner == picture.owner) return PixelBufferRect{};
    const size_t rowBytes = size_t(picture.width) * 4;
    int top = -1, bottom = -1;
    size_t left = rowBytes, right = 0;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* a = before.base + size_t(y) * size_t(before.bytesPerRow);
        const uint8_t* b = picture.base + size_t(y) * size_t(picture.bytesPerRow);
        if (std::memcmp(a, b, rowBytes) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        // Whole pixels at a time from either end (a row is whole pixels of four bytes).
        size_t first = 0, last = rowBytes;
        auto pixelAt = [](const uint8_t* row, size_t at) {
            uint32_t value;
            std::memcpy(&value, row + at, 4);
            return value;
        };
        while (first < left && pixelAt(a, first) == pixelAt(b, first)) first += 4;
        while (last > std::max(right, first) && pixelAt(a, last - 4) == pixelAt(b, last - 4)) last -= 4;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) return PixelBufferRect{};
    const size_t width = (right + 3) / 4 - left / 4, height = size_t(bottom - top + 1);
    return PixelBufferRect{int(left / 4), top, int(width), int(height)};
}

// A change within 1/kSmallChangeShare of a picture of that size (no change at all counts).
bool isSmallChange(const PixelBufferRect& changed, int width, int height) {
    return size_t(changed.width) * size_t(changed.height) * kSmallChangeShare <= size_t(width) * size_t(height);
}

// One byte per macroblock of a picture `wide` x `high` macroblocks, row by row: 1 where the macroblock lies
// wholly outside `changed`.
std::vector<uint8_t> unchangedMacroblocks(int wide, int high, const PixelBufferRect& changed) {
    std::vector<uint8_t> map(size_t(wide) * size_t(high), 1);
    if (changed.width <= 0 || changed.height <= 0) return map;
    const int left = changed.x / 16, right = (changed.x + changed.width - 1) / 16;
    const int top = changed.y / 16, bottom = (changed.y + changed.height - 1) / 16;
    for (int y = std::max(top, 0); y <= std::min(bottom, high - 1); ++y)
        for (int x = std::max(left, 0); x <= std::min(right, wide - 1); ++x) map[size_t(y) * size_t(wide) + size_t(x)] = 0;
    return map;
}



// The NAL units of an Annex-B byte stream, without their start codes or trailing zero bytes.
std::vector<std::span<const uint8_t>> splitAnnexB(const uint8_t* bytes, size_t size) {
    return splitAnnexBUnits(std::span<const uint8_t>(bytes, size)).units;
}

bool isParameterSet(StreamCodec codec, uint8_t header) {
    const NalUnitRole role = nalUnitRole(codec, header);
    return role == NalUnitRole::vps || role == NalUnitRole::sps || role == NalUnitRole::pps;
}

std::vector<uint8_t> lengthPrefixed(const std::vector<std::span<const uint8_t>>& units) {
    size_t total = 0;
    for (auto unit : units) total += unit.size() + 4;
    std::vector<uint8_t> out;
    out.reserve(total);
    for (auto unit : units) {
        appendFrameLength(out, uint32_t(unit.size()));
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

void quietLibraryLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

// The parameter sets of an opened encoder's stream.
std::shared_ptr<const VideoFormatDescription> describe(StreamCodec codec, const AVCodecContext* context) {
    auto format = std::make_shared<VideoFormatDescription>();
    format->codec = codec;
    format->colourPrimaries = int(context->color_primaries);
    format->colourTransfer = int(context->color_trc);
    format->colourMatrix = int(context->colorspace);
    format->colourRange = int(context->color_range);
    for (auto unit : splitAnnexB(context->extradata, size_t(std::max(context->extradata_size, 0))))
        if (isParameterSet(codec, unit[0])) format->parameterSets.emplace_back(unit.begin(), unit.end());
    return format;
}

// The description of a stream from its Annex-B headers, with the colour labels every encoder here writes.
std::shared_ptr<const VideoFormatDescription> describe(StreamCodec codec, const std::vector<uint8_t>& headers) {
    auto format = std::make_shared<VideoFormatDescription>();
    format->codec = codec;
    format->colourMatrix = int(AVCOL_SPC_SMPTE170M);
    format->colourRange = int(AVCOL_RANGE_MPEG);
    for (auto unit : splitAnnexB(headers.data(), headers.size()))
        if (isParameterSet(codec, unit[0])) format->parameterSets.emplace_back(unit.begin(), unit.end());
    return format;
}

// Opens the encoder of `settings` into `out` (freed by the caller also on failure): the stream's at the
// settings' bit rate, a refinement's without loss or at the fine quantiser.
int openContext(const VideoEncoderSettings& settings, EncoderRole role, AVCodecContext** out) {
    const bool hevc = settings.codec == StreamCodec::hevc;
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderLibrary(settings.codec));
    if (!encoder) return AVERROR_ENCODER_NOT_FOUND;
    AVCodecContext* context = *out = avcodec_alloc_context3(encoder);
    if (!context) return AVERROR(ENOMEM);
    // 4:2:0 needs even sides; an odd side is widened by one pixel when the picture is converted.
    context->width = (settings.width + 1) & ~1;
    context->height = (settings.height + 1) & ~1;
    // libx264 keeps its pictures as NV12 and takes that as is; libx265 wants planar 4:2:0.
    context->pix_fmt = hevc ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
    context->time_base = AVRational{1, settings.frameRate};
    context->framerate = AVRational{settings.frameRate, 1};
    context->bit_rate = 0;  // none: the quantiser below rules
    if (role == EncoderRole::stream) {
        context->bit_rate = settings.bitRate;
        if (settings.lowLatencyRateControl) {
            context->rc_max_rate = settings.bitRate;
            context->rc_buffer_size = int(std::max<int64_t>(int64_t(settings.bitRate) * 2 / settings.frameRate, 1));
        }
    }
    context->gop_size = std::min<int64_t>(kMaxKeyFrameInterval, int64_t(kMaxKeyFrameIntervalSeconds) * settings.frameRate);
    context->max_b_frames = 0;
    // Slice threads (frame threads hold pictures back), one per core from 4 to 8: a receiver decodes that
    // many slices at once, and more would cost the picture more than they gain.
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = std::clamp(av_cpu_count(), 4, 8);
    // Pictures are converted with the BT.601 matrix at studio range: say so in the stream, or a decoder
    // that reads it as high definition assumes BT.709 and shifts every colour.
    context->colorspace = AVCOL_SPC_SMPTE170M;
    context->color_range = AVCOL_RANGE_MPEG;
    // Parameter sets travel in the format description and are put before every key frame by the sender.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    // A refinement is encoded once per still screen and its bytes take the link far longer than its
    // encoding: H.264's arithmetic coding (from superfast on) halves a lossless page for about 15 ms more at
    // 1080p. libx265 is slow at any preset and stays at its fastest.
    const bool refinement = role != EncoderRole::stream;
    const bool slowRefinement = refinement && role != EncoderRole::quickRefinement;
    av_dict_set(&options, "preset", slowRefinement && !hevc ? "superfast" : "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    // H.264 codes without loss only in its High 4:4:4 Predictive profile, which also carries 4:2:0 pictures;
    // HEVC's Main profile has lossless coding units of its own.
    const bool lossless = role == EncoderRole::losslessRefinement;
    av_dict_set(&options, "profile", hevc ? "main" : lossless ? "high444" : "high", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    std::string x265 = "frame-threads=1:open-gop=0:log-level=error";
    if (lossless) {
        if (hevc) x265 += ":lossless=1";
        else av_dict_set_int(&options, "qp", 0, 0);
    } else if (role == EncoderRole::quickRefinement) {
        if (hevc) x265 += ":qp=" + std::to_string(kQuickQuantiser);
        else av_dict_set_int(&options, "qp", kQuickQuantiser, 0);
    } else if (refinement) {
        av_dict_set_int(&options, "qp", kFineQuantiser, 0);  // H.264's alone
    }
    // One frame thread: more would hold pictures back for several frames.
    if (hevc) av_dict_set(&options, "x265-params", x265.c_str(), 0);
    // libx264 would start as many look-ahead threads beside its slice threads, to share the analysis of the
    // frames it looks ahead to; the stream looks at none, and the one picture's rate estimate costs less on
    // the encoding thread than handed to those threads and back on every frame (which also lengthens the
    // slow frames when the cores are busy).
    else av_dict_set(&options, "x264-params", "lookahead-threads=1", 0);
    int status = avcodec_open2(context, encoder, &options);
    av_dict_free(&options);
    return status;
}

}  // namespace

std::optional<int> VideoFormatDescription::parameterSetCount() const {
    if (parameterSets.empty()) return std::nullopt;
    return int(parameterSets.size());
}

const std::vector<uint8_t>* VideoFormatDescription::parameterSet(size_t index) const {
    return index < parameterSets.size() ? &parameterSets[index] : nullptr;
}

struct VideoEncoderSession::Codec {
    // The encoder's side, on the session's queue.
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    int64_t nextPts = 0;
    std::shared_ptr<const VideoFormatDescription> format;
    VideoEncoderSettings settings;
    // The refinement encoders, lossless, fine and quick: opened at their first refinement, kept for later ones.
    struct Refiner {
        explicit Refiner(EncoderRole role) : role(role) {}
        EncoderRole role;
        AVCodecContext* context = nullptr;
        std::unique_ptr<X264Refiner> direct;  // H.264 without loss: libx264 itself, for skipped macroblocks
        std::shared_ptr<const VideoFormatDescription> format;
        int64_t nextPts = 0;
    };
    Refiner refiners[3] = {Refiner(EncoderRole::losslessRefinement), Refiner(EncoderRole::fineRefinement),
                           Refiner(EncoderRole::quickRefinement)};
    static constexpr size_t kQuick = 2;
    // After an exact refinement: the refiner whose picture the stream shows, for small changes to go on
    // from. None once the stream's encoder encoded a picture again.
    std::optional<size_t> continuing;
    void continueFrom(std::optional<size_t> refiner) { continuing = refiner; }
    // A refiner's frame went out since the stream's encoder last encoded: its next picture is a key frame.
    bool streamStale = false;
    std::deque<OutputHandler> waiting;  // submitted pictures not yet answered, oldest first
    std::atomic<bool> invalid{false};

    // The conversion's side, on the conversion queue: it converts the next picture while the encoder
    // works on the one before, each into a frame of its own that goes back to `spareFrames` once sent.
    // Each picture is held against the one converted before it: only what changed is converted again,
    // and the encoder hears where the change lies.
    EncoderPictureConverter converter;
    std::optional<PixelBuffer> lastConverted;
    // Pictures are held against the one before only from an exact refinement on, for as long as each
    // changes little (what the refinement's encoder may go on from): a moving picture would pay for the
    // comparison on every frame for nothing.
    bool changesWanted = false;
    const uint64_t changeRun = PixelChanges::newRun();
    uint64_t changeSequence = 0;
    int frameWidth = 0, frameHeight = 0;  // the encoder's picture, fixed at creation
    AVPixelFormat frameFormat = AV_PIX_FMT_NONE;
    std::mutex framesLock;
    std::vector<AVFrame*> spareFrames;

    ~Codec() {
        release();
        for (AVFrame* frame : spareFrames) av_frame_free(&frame);
    }

    void release() {
        continueFrom(std::nullopt);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        for (auto& refiner : refiners) {
            avcodec_free_context(&refiner.context);
            refiner.direct.reset();
        }
    }

    // Fails every picture still waiting and frees the encoder; runs on the session's queue.
    void close() {
        auto pending = std::move(waiting);
        waiting.clear();
        release();
        for (auto& handler : pending) handler(kEncoderSessionInvalid, std::nullopt);
    }

    // Conversion queue: `picture` in a frame of the encoder's size and format, or none with the status;
    // and where it differs from the picture converted before it (none: unknown, or not looked for).
    struct Converted {
        AVFrame* frame = nullptr;
        int status = 0;
        std::optional<PixelBufferRect> change;
    };
    // What a picture is converted for, which says whether the next one is held against it.
    enum class Use { stream, forcedKeyFrame, quickRefinement, exactRefinement };
    Converted converted(const PixelBuffer& picture, Use use) {
        Converted out;
        if (lastConverted && changesWanted) out.change = changedRect(*lastConverted, picture);
        changesWanted = use == Use::exactRefinement ||
                        (use == Use::stream && out.change && isSmallChange(*out.change, frameWidth, frameHeight));
        lastConverted = picture;
        PixelBuffer input = picture;
        // A maker that says nothing of what changed gets it said for it: the conversion redoes only that.
        if (!picture.changes && out.change && picture.width == frameWidth && picture.height == frameHeight) {
            auto changes = std::make_shared<PixelChanges>();
            changes->run = changeRun;
            changes->sequence = ++changeSequence;
            if (out.change->width > 0) changes->changed.push_back(*out.change);
            input.changes = std::move(changes);
        }
        AVFrame* frame = nullptr;
        {
            std::lock_guard guard(framesLock);
            if (!spareFrames.empty()) {
                frame = spareFrames.back();
                spareFrames.pop_back();
            }
        }
        int status = 0;
        if (!frame) {
            frame = av_frame_alloc();
            if (!frame) return {nullptr, AVERROR(ENOMEM), out.change};
            frame->format = frameFormat;
            frame->width = frameWidth;
            frame->height = frameHeight;
            status = av_frame_get_buffer(frame, 0);
        }
        // The encoder may still hold the pixels of the frame's last picture: then they are new ones.
        if (status >= 0) status = av_frame_make_writable(frame);
        if (status >= 0) status = converter.convert(input, frame);
        if (status < 0) {
            av_frame_free(&frame);
            lastConverted.reset();
            return {nullptr, status, std::nullopt};
        }
        out.frame = frame;
        return out;
    }

    void giveBack(AVFrame* frame) {
        if (!frame) return;
        std::lock_guard guard(framesLock);
        spareFrames.push_back(frame);
    }

    void encode(AVFrame* frame, int status, int64_t presentationTime, bool forceKeyFrame,
                const std::optional<PixelBufferRect>& change, OutputHandler handler) {
        if (invalid.load() || !context) {
            giveBack(frame);
            handler(kEncoderSessionInvalid, std::nullopt);
            return;
        }
        // A small change after a refinement, with no stream picture still to come out before it.
        // The picture converted before this one is the one the refiner showed last.
        if (status >= 0 && !forceKeyFrame && continuing && waiting.empty() && change &&
            isSmallChange(*change, frameWidth, frameHeight))
            return continueRefinement(frame, presentationTime, *change, handler);
        continueFrom(std::nullopt);
        if (status >= 0) {
            frame->pts = nextPts++;
            frame->pict_type = forceKeyFrame || std::exchange(streamStale, false) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            status = avcodec_send_frame(context, frame);
        }
        giveBack(frame);
        if (status < 0) {
            handler(status, std::nullopt);
            return;
        }
        waiting.push_back(std::move(handler));
        presentationTimes.push_back(presentationTime);
        drain();
    }

    // `frame` as a key frame of `refiner` (opened now if it is not yet) into `out`; a status.
    int encodeRefinement(Refiner& refiner, AVFrame* frame, AVPacket* out) {
        if (refiner.role == EncoderRole::losslessRefinement && settings.codec == StreamCodec::h264) {
            if (!refiner.direct) {
                X264RefinerSettings direct;
                direct.width = frameWidth;
                direct.height = frameHeight;
                direct.frameRate = settings.frameRate;
                direct.threads = std::clamp(av_cpu_count(), 4, 8);
                refiner.direct = X264Refiner::open(direct);
                if (!refiner.direct) return AVERROR_EXTERNAL;
                refiner.format = describe(settings.codec, refiner.direct->headers());
            }
            return refiner.direct->encode(*frame, true, {}, out);
        }
        if (!refiner.context) {
            int status = openContext(settings, refiner.role, &refiner.context);
            if (status < 0) {
                avcodec_free_context(&refiner.context);
                return status;
            }
            refiner.format = describe(settings.codec, refiner.context);
        }
        frame->pts = refiner.nextPts++;
        frame->pict_type = AV_PICTURE_TYPE_I;
        int status = avcodec_send_frame(refiner.context, frame);
        return status < 0 ? status : avcodec_receive_packet(refiner.context, out);
    }

    // `frame`, a small change of the picture the continuing refiner showed last, as a frame of that refiner
    // that refers to its last one. Answered before it returns.
    void continueRefinement(AVFrame* frame, int64_t presentationTime, const PixelBufferRect& changed,
                            const OutputHandler& handler) {
        auto& refiner = refiners[*continuing];
        int status;
        if (refiner.direct) {
            // Only the change's macroblocks are analysed; the others are skipped as they are.
            const auto unchanged =
                unchangedMacroblocks(refiner.direct->macroblocksWide(), refiner.direct->macroblocksHigh(), changed);
            status = refiner.direct->encode(*frame, false, unchanged, packet);
            giveBack(frame);
        } else {
            frame->pts = refiner.nextPts++;
            frame->pict_type = AV_PICTURE_TYPE_NONE;
            status = avcodec_send_frame(refiner.context, frame);
            giveBack(frame);
            if (status >= 0) status = avcodec_receive_packet(refiner.context, packet);
        }
        if (status < 0) {
            // The refiner is in an unknown state: the stream goes on from a key frame of its own.
            continueFrom(std::nullopt);
            return handler(status, std::nullopt);
        }
        EncodedSample sample;
        sample.data = lengthPrefixed(splitAnnexB(packet->data, size_t(packet->size)));
        sample.notSync = (packet->flags & AV_PKT_FLAG_KEY) == 0;
        sample.format = refiner.format;
        sample.presentationTime = presentationTime;
        sample.exact = true;
        av_packet_unref(packet);
        handler(0, std::move(sample));
    }

    // The quick step: the picture alone as a key frame of the quick refiner. Answered before it returns.
    void refineQuickly(AVFrame* frame, int status, int64_t presentationTime, const OutputHandler& handler) {
        if (status >= 0) status = encodeRefinement(refiners[kQuick], frame, packet);
        giveBack(frame);
        continueFrom(std::nullopt);
        if (status < 0) {
            av_packet_unref(packet);
            return handler(status, std::nullopt);
        }
        streamStale = true;
        EncodedSample sample;
        sample.data = lengthPrefixed(splitAnnexB(packet->data, size_t(packet->size)));
        sample.notSync = false;
        sample.format = refiners[kQuick].format;
        sample.presentationTime = presentationTime;
        av_packet_unref(packet);
        handler(0, std::move(sample));
    }

    // The picture alone, as a key frame of a refinement encoder. The exact step: the smaller of its lossless
    // and (H.264) its fine encoding, the lossless one when they are alike, or the one that succeeded.
    // Answered before it returns.
    void refine(AVFrame* frame, int status, int64_t presentationTime, RefinementStep step, const OutputHandler& handler) {
        if (invalid.load() || !context) {
            giveBack(frame);
            return handler(kEncoderSessionInvalid, std::nullopt);
        }
        if (step == RefinementStep::quick) return refineQuickly(frame, status, presentationTime, handler);
        const bool fineToo = settings.codec == StreamCodec::h264;
        AVPacket* fine = status >= 0 && fineToo ? av_packet_alloc() : nullptr;
        if (fineToo && status >= 0 && !fine) status = AVERROR(ENOMEM);
        int losslessStatus = status, fineStatus = fineToo ? status : AVERROR(ENOSYS);
        if (status >= 0) {
            losslessStatus = encodeRefinement(refiners[0], frame, packet);
            if (fineToo) fineStatus = encodeRefinement(refiners[1], frame, fine);
        }
        giveBack(frame);
        const bool fineChosen = fineStatus >= 0 && (losslessStatus < 0 || fine->size < packet->size);
        const AVPacket* chosen = fineChosen ? fine : packet;
        status = fineChosen ? fineStatus : losslessStatus;
        continueFrom(std::nullopt);
        if (status < 0) {
            av_packet_unref(packet);
            av_packet_free(&fine);
            return handler(status, std::nullopt);
        }
        streamStale = true;
        // Small changes go on from the refiner whose frame was sent, once that one's own next frame can
        // refer to it: the other refiner's picture is not its reference.
        continueFrom(fineChosen ? 1 : 0);
        EncodedSample sample;
        sample.data = lengthPrefixed(splitAnnexB(chosen->data, size_t(chosen->size)));
        sample.notSync = false;
        sample.format = refiners[fineChosen ? 1 : 0].format;
        sample.presentationTime = presentationTime;
        sample.exact = true;
        av_packet_unref(packet);
        av_packet_free(&fine);
        handler(0, std::move(sample));
    }

    void drain() {
        while (!waiting.empty()) {
            int status = avcodec_receive_packet(context, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            auto handler = std::move(waiting.front());
            waiting.pop_front();
            int64_t pts = presentationTimes.front();
            presentationTimes.pop_front();
            if (status < 0) {
                handler(status, std::nullopt);
                continue;
            }
            EncodedSample sample;
            sample.data = lengthPrefixed(splitAnnexB(packet->data, size_t(packet->size)));
            sample.notSync = (packet->flags & AV_PKT_FLAG_KEY) == 0;
            sample.format = format;
            sample.presentationTime = pts;
            av_packet_unref(packet);
            handler(0, std::move(sample));
        }
    }

    std::deque<int64_t> presentationTimes;
};

std::pair<int32_t, std::shared_ptr<VideoEncoderSession>> VideoEncoderSession::create(
    const VideoEncoderSettings& settings) {
    quietLibraryLogs();
    if (settings.width <= 0 || settings.height <= 0 || settings.frameRate <= 0 || settings.bitRate <= 0 ||
        settings.width > INT_MAX - 1 || settings.height > INT_MAX - 1)
        return {AVERROR(EINVAL), nullptr};
    auto codec = std::make_shared<Codec>();
    codec->settings = settings;
    codec->packet = av_packet_alloc();
    if (!codec->packet) return {AVERROR(ENOMEM), nullptr};
    int status = openContext(settings, EncoderRole::stream, &codec->context);
    if (status < 0) return {status, nullptr};
    AVCodecContext* context = codec->context;
    codec->frameWidth = context->width;
    codec->frameHeight = context->height;
    codec->frameFormat = context->pix_fmt;

    codec->format = describe(settings.codec, context);

    return {0, std::shared_ptr<VideoEncoderSession>(new VideoEncoderSession(settings, std::move(codec)))};
}

VideoEncoderSession::VideoEncoderSession(VideoEncoderSettings settings, std::shared_ptr<Codec> codec)
    : settings_(settings),
      codec_(std::move(codec)),
      queue_(std::make_shared<SerialQueue>("sender.encoder")),
      conversionQueue_(std::make_shared<SerialQueue>("sender.convert")) {}

VideoEncoderSession::~VideoEncoderSession() { invalidate(); }

int32_t VideoEncoderSession::refineFrame(const PixelBuffer& picture, int64_t presentationTime, OutputHandler handler,
                                         RefinementStep step) {
    if (codec_->invalid.load()) return kEncoderSessionInvalid;
    if (picture.isEmpty()) return AVERROR(EINVAL);
    conversionQueue_->postFromEnd([codec = codec_, queue = queue_, picture, presentationTime, step, handler = std::move(handler)] {
        auto converted = codec->converted(picture, step == RefinementStep::exact ? Codec::Use::exactRefinement
                                                                                  : Codec::Use::quickRefinement);
        queue->postFromEnd([codec, frame = converted.frame, status = converted.status, presentationTime, step, handler] {
            codec->refine(frame, status, presentationTime, step, handler);
        });
    });
    return 0;
}

int32_t VideoEncoderSession::encodeFrame(const PixelBuffer& picture, int64_t presentationTime, bool forceKeyFrame,
                                         OutputHandler handler) {
    if (codec_->invalid.load()) return kEncoderSessionInvalid;
    if (picture.isEmpty()) return AVERROR(EINVAL);
    // Converted on the conversion queue while the encoder works on the picture before. Each hand-off is
    // its job's last step: a picture whose encoder is free is converted and encoded on the thread that
    // submitted it, once the submitting job is over, instead of waking one thread to convert and another
    // to encode.
    conversionQueue_->postFromEnd([codec = codec_, queue = queue_, picture, presentationTime, forceKeyFrame,
                                   handler = std::move(handler)]() mutable {
        auto converted = codec->converted(picture, forceKeyFrame ? Codec::Use::forcedKeyFrame : Codec::Use::stream);
        stagetrace::mark("converted");
        queue->postFromEnd([codec, frame = converted.frame, status = converted.status, presentationTime, forceKeyFrame,
                     change = converted.change, handler = std::move(handler)]() mutable {
            codec->encode(frame, status, presentationTime, forceKeyFrame, change, std::move(handler));
        });
    });
    return 0;
}

void VideoEncoderSession::invalidate() {
    if (codec_->invalid.exchange(true)) return;
    queue_->post([codec = codec_] { codec->close(); });
}

bool VideoEncoderSession::isValid() const { return !codec_->invalid.load(); }

const std::shared_ptr<const VideoFormatDescription>& VideoEncoderSession::formatDescription() const {
    return codec_->format;
}

}  // namespace velkora
