#pragma once
// What the receiver's video benchmarks share: a desktop-like picture that scrolls a little every frame, a
// stream of it encoded by the sender's encoder into video payloads (timing prefix + Annex-B), a byte
// stream the bench thread feeds as a connection would, percentiles, and ffmpeg timed on the same bytes.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "receiver/media/DecodingDisplayLayer.h"
#include "receiver/media/ReceiverFramePipeline.h"
#include "receiver/media/ReceiverVideoPresenter.h"
#include "sender/video/VideoEncoder.h"
#include "wire/framing/LengthPrefixedFrame.h"

extern char** environ;

namespace velkora::bench {

// The frame index mark: `kMarkBits` bits of the index, lowest first, as black or white squares of
// `kMarkSide` pixels along the top edge, so a picture can be told apart after encoding and scaling.
constexpr int kMarkBits = 12, kMarkSide = 48;

inline PixelBuffer desktopFrame(int width, int height, int index, bool markIndex = false) {
    uint8_t* pixels = nullptr;
    auto buffer = PixelBuffer::allocate(width, height, &pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int sx = x + index * 3, sy = y + index * 2;
            uint32_t h = uint32_t(sx / 7) * 2654435761u ^ uint32_t(sy / 11) * 40503u;
            bool glyph = (sx % 7) < 5 && (sy % 11) < 8 && ((h >> ((sx + sy) % 13)) & 1);
            uint8_t* p = pixels + (size_t(y) * width + x) * 4;
            p[0] = glyph ? 20 : uint8_t(sx / 9);
            p[1] = glyph ? 20 : uint8_t(sy / 7);
            p[2] = glyph ? 30 : uint8_t(200 - (sx + sy) / 40);
            p[3] = 255;
        }
    if (markIndex)
        for (int bit = 0; bit < kMarkBits; ++bit) {
            const uint8_t level = (index >> bit) & 1 ? 255 : 0;
            for (int y = 0; y < kMarkSide && y < height; ++y)
                for (int x = bit * kMarkSide; x < (bit + 1) * kMarkSide && x < width; ++x)
                    std::fill_n(pixels + (size_t(y) * width + x) * 4, 3, level);
        }
    return buffer;
}

// The index marked into a decoded picture of the stream, read off its luma.
inline int readIndexMark(const DecodedPicture& picture) {
    int index = 0;
    for (int bit = 0; bit < kMarkBits; ++bit)
        if (picture.lumaAt(bit * kMarkSide + kMarkSide / 2, kMarkSide / 2) >= 128) index |= 1 << bit;
    return index;
}

// The stream's video payloads; the raw Annex-B bytes are appended to `annexBFile`. With `markIndex`
// each frame carries its index mark.
inline std::vector<std::vector<uint8_t>> encodePayloads(StreamCodec codec, int width, int height, int frameRate, int bitRate,
                                                        int frames, std::vector<uint8_t>& annexBFile, bool markIndex = false) {
    VideoEncoderSettings settings{width, height, frameRate, bitRate, codec, false};
    auto [status, session] = VideoEncoderSession::create(settings);
    std::vector<std::vector<uint8_t>> payloads;
    if (!session) return payloads;
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::optional<EncodedSample>> samples;
    for (int i = 0; i < frames; ++i)
        session->encodeFrame(desktopFrame(width, height, i, markIndex), i, i == 0, [&](int32_t, std::optional<EncodedSample> s) {
            std::lock_guard guard(mutex);
            samples.push_back(std::move(s));
            done.notify_all();
        });
    std::unique_lock guard(mutex);
    done.wait(guard, [&] { return int(samples.size()) == frames; });
    for (auto& sample : samples) {
        if (!sample) continue;
        auto bytes = SenderVideoEncoder::annexB(*sample, codec);
        if (!bytes) continue;
        annexBFile.insert(annexBFile.end(), bytes->begin(), bytes->end());
        std::string prefix = "{\"cap\":1000,\"snd\":1005}";
        std::vector<uint8_t> payload(prefix.begin(), prefix.end());
        payload.insert(payload.end(), bytes->begin(), bytes->end());
        payloads.push_back(std::move(payload));
    }
    session->invalidate();
    return payloads;
}

// Hands chunks to the pipeline as a connection would; the feeding thread plays the network.
class FeedStream final : public MediaByteStream {
public:
    void receive(size_t, size_t, Completion completion) override {
        std::lock_guard guard(mutex_);
        pending_ = std::move(completion);
        armed_.notify_all();
    }
    void cancel() override {}
    void feed(std::string bytes) {
        Completion completion;
        {
            std::unique_lock guard(mutex_);
            armed_.wait(guard, [&] { return bool(pending_); });
            completion = std::move(pending_);
            pending_ = nullptr;
        }
        completion(std::move(bytes), false, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::condition_variable armed_;
    Completion pending_;
};

// The receiver's road from bytes to `sink`: the frame pipeline on "receiver.video", the presenter and the
// decoding layer on "receiver.layer", started on a fed stream after the sender's codec announcement;
// `observer` is told of each frame the layer decodes.
class ReceiverDecodeChain {
public:
    ReceiverDecodeChain(StreamCodec codec, std::shared_ptr<VideoPictureSink> sink,
                        VideoDecodeSession::Factory factory = &VideoDecodeSession::open,
                        DecodingDisplayLayer::Observer observer = {}) {
        auto layer = DecodingDisplayLayer::create(layerQueue, std::move(sink), std::move(factory), nullptr, {}, std::move(observer));
        auto presenter = ReceiverVideoPresenter::create(presenterQueue, layer, {});
        ReceiverFramePipeline::OutputEffects effects;
        effects.presentationFrame = [presenter](CompressedVideoSampleRef sample, auto cap, auto) {
            presenter->presentSample(std::move(sample), 0, false, cap);
        };
        pipeline_ = ReceiverFramePipeline::create(videoQueue, effects, std::make_shared<FramePipelineSyncState>(videoQueue.now()));
        pipeline_->reset(1);
        const std::string announce = std::string("{\"type\":\"streamCodecState\",\"codec\":\"") +
                                     (codec == StreamCodec::hevc ? "hevc" : "h264") + "\"}";
        auto frame = makeLengthPrefixedFrame(announce);
        pipeline_->start(stream_, 1, std::string(frame->begin(), frame->end()), nullptr);
    }

    // Hands one payload over as a connection would, in receives of at most the pipeline's maximum; answers
    // when its last byte went in (where the latency clock starts).
    std::chrono::steady_clock::time_point feedFrame(const std::vector<uint8_t>& payload) {
        auto frame = makeLengthPrefixedFrame(payload);
        std::string bytes(frame->begin(), frame->end());
        std::chrono::steady_clock::time_point last;
        for (size_t at = 0; at < bytes.size(); at += ReceiverFramePipeline::kReceiveMaximum) {
            size_t n = std::min(bytes.size() - at, ReceiverFramePipeline::kReceiveMaximum);
            if (at + n == bytes.size()) last = std::chrono::steady_clock::now();
            stream_->feed(bytes.substr(at, n));
        }
        return last;
    }

    // Lets the pipeline and the layer finish what they hold.
    void settle() {
        videoQueue.sync([] {});
        layerQueue.sync([] {});
    }

    SerialQueue videoQueue{"receiver.video"}, presenterQueue{"bench.main"}, layerQueue{"receiver.layer"};

private:
    std::shared_ptr<FeedStream> stream_ = std::make_shared<FeedStream>();
    std::shared_ptr<ReceiverFramePipeline> pipeline_;
};

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// ffmpeg with `options` before "-i <file> -f null -": its wall time for the whole stream.
inline std::optional<double> ffmpegSeconds(const std::string& file, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"};
    args.insert(args.end(), options.begin(), options.end());
    for (const char* tail : {"-i", file.c_str(), "-f", "null", "-"}) args.emplace_back(tail);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace velkora::bench
