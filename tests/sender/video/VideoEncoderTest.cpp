#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

#include "TestVideo.h"
#include "foundation/Executor.h"
#include "sender/video/EncoderPictureConverter.h"
#include "sender/video/VideoEncoder.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using testing::AnnexBDecoder;
using testing::AnswerCollector;
using testing::DecodedPicture;
using testing::solidPicture;

// NAL unit types of an Annex-B stream written with 4-byte start codes.
std::vector<int> nalTypes(const std::vector<uint8_t>& bytes, StreamCodec codec) {
    std::vector<int> types;
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1) {
            uint8_t header = bytes[i + 4];
            types.push_back(codec == StreamCodec::hevc ? (header >> 1) & 0x3F : header & 0x1F);
            i += 4;
        }
    }
    return types;
}

// Expected 8-bit studio-range luma of a BGRA colour.
double lumaOf(uint8_t b, uint8_t g, uint8_t r) { return 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255; }

struct RoundTripCase {
    const char* name;
    StreamCodec codec;
    bool lowLatency;
    int width, height;
    int decodedWidth, decodedHeight;
    std::vector<int> parameterSetTypes;
    std::vector<int> idrTypes;
};

class EncoderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(EncoderRoundTrip, KeyFramesCarryParameterSetsAndTheStreamDecodes) {
    const auto& c = GetParam();
    SenderVideoEncoder encoder;
    ASSERT_EQ(encoder.configure(c.width, c.height, 30, 2'000'000, c.codec, c.lowLatency), 0);
    auto current = encoder.current();
    ASSERT_TRUE(current.session);
    ASSERT_EQ(encoder.outputCodec(current.token), c.codec);

    constexpr int kFrames = 6;
    constexpr int kForcedKey = 3;
    const uint8_t b = 40, g = 200, r = 90;
    AnswerCollector answers;
    for (int i = 0; i < kFrames; ++i) {
        auto picture = solidPicture(c.width, c.height, b, g, r, i * 16);
        ASSERT_EQ(current.session->encodeFrame(picture, 1000 + i, i == kForcedKey, answers.handler()), 0);
    }
    auto got = answers.waitFor(kFrames);
    ASSERT_EQ(got.size(), size_t(kFrames));

    std::vector<std::vector<uint8_t>> units;
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(got[i].status, 0);
        ASSERT_TRUE(got[i].sample);
        EXPECT_EQ(got[i].sample->presentationTime, 1000 + i);
        bool key = i == 0 || i == kForcedKey;
        EXPECT_EQ(SenderVideoEncoder::isSyncSample(*got[i].sample), key);
        auto bytes = SenderVideoEncoder::annexB(*got[i].sample, c.codec);
        ASSERT_TRUE(bytes);
        auto types = nalTypes(*bytes, c.codec);
        bool hasIDR = std::any_of(types.begin(), types.end(), [&](int t) {
            return std::count(c.idrTypes.begin(), c.idrTypes.end(), t) > 0;
        });
        bool hasSets = std::any_of(types.begin(), types.end(), [&](int t) {
            return std::count(c.parameterSetTypes.begin(), c.parameterSetTypes.end(), t) > 0;
        });
        if (key) {
            ASSERT_GE(types.size(), c.parameterSetTypes.size());
            EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + ptrdiff_t(c.parameterSetTypes.size())),
                      c.parameterSetTypes);
            EXPECT_TRUE(hasIDR);
        } else {
            EXPECT_FALSE(hasSets);
            EXPECT_FALSE(hasIDR);
        }
        units.push_back(std::move(*bytes));
    }

    AnnexBDecoder fromStart(c.codec);
    ASSERT_TRUE(fromStart.opened());
    std::optional<testing::DecodedPicture> last;
    for (int i = 0; i < kFrames; ++i) {
        last = fromStart.decode(units[i]);
        ASSERT_TRUE(last) << "frame " << i << " did not decode";
        EXPECT_EQ(last->width, c.decodedWidth);
        EXPECT_EQ(last->height, c.decodedHeight);
        // The pictures were converted with BT.601 at studio range, and the stream must say so.
        EXPECT_EQ(last->matrix, AVCOL_SPC_SMPTE170M);
        EXPECT_EQ(last->range, AVCOL_RANGE_MPEG);
    }
    EXPECT_NEAR(last->meanLuma, lumaOf(b, g, r), 8);

    // A receiver that joins at the requested key frame needs nothing sent before it.
    AnnexBDecoder fromKey(c.codec);
    for (int i = kForcedKey; i < kFrames; ++i) {
        auto picture = fromKey.decode(units[i]);
        ASSERT_TRUE(picture) << "frame " << i << " did not decode after the key frame";
        if (i == kForcedKey) {
            EXPECT_TRUE(picture->keyFrame);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, EncoderRoundTrip,
    ::testing::Values(
        RoundTripCase{"h264", StreamCodec::h264, true, 320, 240, 320, 240, {7, 8}, {5}},
        RoundTripCase{"hevc", StreamCodec::hevc, true, 320, 240, 320, 240, {32, 33, 34}, {19, 20}},
        RoundTripCase{"h264_odd_size_plain_rate_control", StreamCodec::h264, false, 321, 181, 322, 182, {7, 8}, {5}}),
    [](const auto& info) { return std::string(info.param.name); });

// A receiver decodes a frame's slices side by side: at 1080p each H.264 frame comes in at least four
// slices, also from a computer with fewer cores, and still each picture is answered before the next is
// handed in (slice threads hold nothing back).
TEST(VideoEncoder, FullHDFramesComeInAtLeastFourSlicesWithoutDelay) {
    cpu_set_t allowed, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &two), ++taken;
    struct Case {
        const char* cores;
        const cpu_set_t* set;
    };
    for (const auto& c : {Case{"every core allowed", &allowed}, Case{"two cores", &two}}) {
        SCOPED_TRACE(c.cores);
        // The encoder's threads start on this one and take its cores.
        ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), c.set), 0);
        SenderVideoEncoder encoder;
        const int status = encoder.configure(1920, 1080, 60, 8'000'000, StreamCodec::h264, true);
        ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
        ASSERT_EQ(status, 0);
        auto current = encoder.current();
        ASSERT_TRUE(current.session);
        AnswerCollector answers;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(current.session->encodeFrame(solidPicture(1920, 1080, 40, 200, 90, i * 64), i, i == 0, answers.handler()), 0);
            auto got = answers.waitFor(size_t(i + 1));
            ASSERT_EQ(got.size(), size_t(i + 1)) << "the picture was held back";
            ASSERT_TRUE(got[i].sample);
            auto bytes = SenderVideoEncoder::annexB(*got[i].sample, StreamCodec::h264);
            ASSERT_TRUE(bytes);
            auto types = nalTypes(*bytes, StreamCodec::h264);
            EXPECT_GE(std::count_if(types.begin(), types.end(), [](int t) { return t == 1 || t == 5; }), 4);
        }
    }
}

// A picture submitted from a job of the shared pool is converted and encoded once that job is over, on
// the pool's threads as ever: no other thread is woken to take it while the submitting one goes on.
TEST(VideoEncoder, APictureSubmittedFromAPoolJobIsEncodedOnceThatJobIsOver) {
    SenderVideoEncoder encoder;
    ASSERT_EQ(encoder.configure(640, 360, 60, 2'000'000, StreamCodec::h264, true), 0);
    auto current = encoder.current();
    ASSERT_TRUE(current.session);
    SerialQueue submitting("test.submitting");
    std::atomic<bool> over{false};
    auto answered = std::make_shared<std::promise<std::pair<bool, bool>>>();  // the job was over; a sample came
    submitting.post([&, answered] {
        const int32_t status = current.session->encodeFrame(solidPicture(640, 360, 40, 200, 90), 0, true,
                                                            [&over, answered](int32_t, std::optional<EncodedSample> sample) {
                                                                answered->set_value({over.load(), sample.has_value()});
                                                            });
        EXPECT_EQ(status, 0);
        // Another thread converting and encoding meanwhile would answer well within this.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        over = true;
    });
    auto answer = answered->get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto [wasOver, sampled] = answer.get();
    EXPECT_TRUE(wasOver) << "the picture was taken on beside the job that submitted it";
    EXPECT_TRUE(sampled);
    submitting.sync([] {});
}

// The threads of this process now.
size_t threadCount() {
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// The stream looks at no frame ahead: opening its H.264 encoder starts one thread per slice and no pool of
// look-ahead threads beside them, which would take the one picture's analysis to other threads and back.
TEST(VideoEncoder, TheStreamEncoderStartsNoThreadsBeyondItsSlices) {
    // The program's queues run on a shared pool, started by the first queue: started before counting.
    SerialQueue("warm").sync([] {});
    size_t before = threadCount();
    for (int i = 0; i < 50; ++i) {  // threads of encoders that earlier tests let go may still be ending
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (std::exchange(before, threadCount()) == before) break;
    }
    SenderVideoEncoder encoder;
    ASSERT_EQ(encoder.configure(1920, 1080, 60, 8'000'000, StreamCodec::h264, true), 0);
    const size_t started = threadCount() - before;
    auto current = encoder.current();
    ASSERT_TRUE(current.session);
    AnswerCollector answers;
    ASSERT_EQ(current.session->encodeFrame(solidPicture(1920, 1080, 40, 200, 90, 0), 0, true, answers.handler()), 0);
    auto got = answers.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].sample);
    auto bytes = SenderVideoEncoder::annexB(*got[0].sample, StreamCodec::h264);
    ASSERT_TRUE(bytes);
    auto types = nalTypes(*bytes, StreamCodec::h264);
    const size_t slices = size_t(std::count(types.begin(), types.end(), 5));
    EXPECT_GE(slices, 4u);
    EXPECT_LE(started, slices) << "threads started with the encoder";
}

// The 4:2:0 planes of `picture` as the encoder takes them (its converter's output at the picture's size).
struct Planes {
    std::vector<uint8_t> luma, cb, cr;
};
Planes carriedPlanes(const PixelBuffer& picture, StreamCodec codec) {
    AVFrame* frame = av_frame_alloc();
    frame->format = codec == StreamCodec::hevc ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
    frame->width = picture.width;
    frame->height = picture.height;
    Planes planes;
    EncoderPictureConverter converter;
    if (av_frame_get_buffer(frame, 0) < 0 || converter.convert(picture, frame) < 0) {
        av_frame_free(&frame);
        return planes;
    }
    const int chromaWidth = (picture.width + 1) / 2, chromaHeight = (picture.height + 1) / 2;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) planes.luma.push_back(frame->data[0][y * frame->linesize[0] + x]);
    for (int y = 0; y < chromaHeight; ++y)
        for (int x = 0; x < chromaWidth; ++x) {
            if (codec == StreamCodec::hevc) {
                planes.cb.push_back(frame->data[1][y * frame->linesize[1] + x]);
                planes.cr.push_back(frame->data[2][y * frame->linesize[2] + x]);
            } else {  // NV12: Cb and Cr side by side
                planes.cb.push_back(frame->data[1][y * frame->linesize[1] + 2 * x]);
                planes.cr.push_back(frame->data[1][y * frame->linesize[1] + 2 * x + 1]);
            }
        }
    av_frame_free(&frame);
    return planes;
}

double psnrOf(const std::vector<uint8_t>& decoded, const std::vector<double>& reference) {
    double squared = 0;
    for (size_t i = 0; i < reference.size(); ++i) squared += (decoded[i] - reference[i]) * (decoded[i] - reference[i]);
    return 10 * std::log10(255.0 * 255.0 / std::max(squared / double(reference.size()), 1e-9));
}

// Grey text on white, its strokes' edges shaded as a font's are, and a photograph's gradient with fine
// noise in it.
PixelBuffer pageOfText(int width, int height) {
    return testing::paintedPicture(width, height, [](int x, int y) {
        const bool ink = (y % 12 < 9) && ((x * 7 + y * 3) % 11 < 3 || (y % 12 == 4 && x % 9 < 6));
        const bool edge = (y % 12 < 9) && (x * 7 + y * 3) % 11 == 3;
        const int level = ink ? 0 : edge ? 150 : 255;
        return std::array{level, level, level};
    });
}
PixelBuffer noisyPhotograph(int width, int height) {
    uint32_t seed = 12345;
    return testing::paintedPicture(width, height, [&seed, width, height](int x, int y) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int(seed >> 29);  // 0..7
        const int base = 40 + (x + y) * 150 / (width + height);
        return std::array{base + noise, base + 20 + noise, base + 40 - noise};
    });
}

// A session at 30 frames a second and 150 kbit/s, at which the stream's own key frame of a page blurs it.
std::shared_ptr<VideoEncoderSession> lowRateSession(SenderVideoEncoder& encoder, int width, int height, StreamCodec codec) {
    if (encoder.configure(width, height, 30, 150'000, codec, true) != 0) return nullptr;
    return encoder.current().session;
}

// A refinement is a key frame of its own, with parameter sets of its own. A page of text comes out as the
// stream carries it, exactly, where the stream's key frame at a low bit rate blurs it; a noisy photograph,
// which costs more without loss, comes in H.264 at the fine quantiser, within about a grey level.
TEST(VideoEncoder, ARefinementShowsAPageOfTextExactlyAndANoisyPhotographAlmost) {
    struct Case {
        const char* name;
        PixelBuffer (*paint)(int, int);
        StreamCodec codec;
        bool exact;
    };
    const Case cases[] = {
        {"a page of text", pageOfText, StreamCodec::h264, true},
        {"a noisy photograph", noisyPhotograph, StreamCodec::h264, false},
        {"a page of text", pageOfText, StreamCodec::hevc, true},
        {"a noisy photograph", noisyPhotograph, StreamCodec::hevc, true},
    };
    for (const Case& c : cases) {
        const StreamCodec codec = c.codec;
        SCOPED_TRACE(std::string(codec == StreamCodec::hevc ? "HEVC, " : "H.264, ") + c.name);
        const int width = 320, height = 240;
        const PixelBuffer picture = c.paint(width, height);
        SenderVideoEncoder encoder;
        auto session = lowRateSession(encoder, width, height, codec);
        ASSERT_TRUE(session);
        AnswerCollector answers;
        ASSERT_EQ(session->encodeFrame(picture, 1, true, answers.handler()), 0);
        ASSERT_EQ(session->refineFrame(picture, 2, answers.handler()), 0);
        auto got = answers.waitFor(2);
        ASSERT_EQ(got.size(), 2u);
        ASSERT_TRUE(got[0].sample && got[1].sample);
        EXPECT_EQ(got[1].sample->presentationTime, 2);
        EXPECT_TRUE(SenderVideoEncoder::isSyncSample(*got[1].sample));
        ASSERT_TRUE(got[1].sample->format);
        EXPECT_NE(got[1].sample->format->parameterSets, got[0].sample->format->parameterSets);

        std::vector<double> sourceLuma;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = picture.base + size_t(y) * size_t(picture.bytesPerRow) + size_t(x) * 4;
                sourceLuma.push_back(lumaOf(p[0], p[1], p[2]));
            }
        const Planes carried = carriedPlanes(picture, codec);
        ASSERT_EQ(carried.luma.size(), sourceLuma.size());
        std::vector<DecodedPicture> decoded;
        for (const auto& answer : got) {
            AnnexBDecoder decoder(codec);  // a receiver opens a decoder of its own for new parameter sets
            decoder.keepPlanes();
            auto bytes = SenderVideoEncoder::annexB(*answer.sample, codec);
            ASSERT_TRUE(bytes);
            auto one = decoder.decode(*bytes);
            ASSERT_TRUE(one && one->keyFrame);
            EXPECT_EQ(one->matrix, AVCOL_SPC_SMPTE170M);
            EXPECT_EQ(one->range, AVCOL_RANGE_MPEG);
            ASSERT_EQ(one->luma.size(), sourceLuma.size());
            ASSERT_EQ(one->cb.size(), carried.cb.size());
            decoded.push_back(std::move(*one));
        }
        const DecodedPicture& refined = decoded[1];
        const bool exact = refined.luma == carried.luma && refined.cb == carried.cb && refined.cr == carried.cr;
        EXPECT_EQ(exact, c.exact);
        const std::vector<double> carriedLuma(carried.luma.begin(), carried.luma.end());
        const double toCarried = psnrOf(refined.luma, carriedLuma);
        const double toSource = psnrOf(refined.luma, sourceLuma);
        if (c.exact) {
            // Only the conversion to 8-bit luma stands between the shown picture and the source.
            EXPECT_GE(toSource, 56) << toSource << " dB";
            const double stream = psnrOf(decoded[0].luma, sourceLuma);
            EXPECT_GT(toSource, stream + 10) << stream << " dB, refined " << toSource << " dB";
        } else {
            EXPECT_GE(toCarried, 52) << toCarried << " dB";
        }
        session->invalidate();
    }
}

// `picture` with a small patch of another colour (a clock's tick), or, with `large`, a whole new picture.
PixelBuffer changed(const PixelBuffer& picture, bool large) {
    return testing::paintedPicture(picture.width, picture.height, [&](int x, int y) {
        const uint8_t* p = picture.base + size_t(y) * size_t(picture.bytesPerRow) + size_t(x) * 4;
        const bool patch = x >= 200 && x < 232 && y >= 16 && y < 32;
        if (large || patch) return std::array{255 - p[2], 255 - p[1], 128};
        return std::array{int(p[2]), int(p[1]), int(p[0])};
    });
}

std::vector<double> asLevels(const std::vector<uint8_t>& plane) { return {plane.begin(), plane.end()}; }

// After an exact refinement a small change goes on from the refinement's encoder: a frame that is no key
// frame, in the refinement's parameter sets, that a receiver decodes with the refinement's decoder into the
// changed picture exactly. A large change goes back to the stream's encoder from a key frame of its own,
// and the stream's frames after it are its own again.
TEST(VideoEncoder, AfterARefinementASmallChangeStaysExactAndALargeOneStartsTheStreamAgain) {
    for (const StreamCodec codec : {StreamCodec::h264, StreamCodec::hevc}) {
        SCOPED_TRACE(codec == StreamCodec::hevc ? "HEVC" : "H.264");
        const int width = 320, height = 240;
        const PixelBuffer page = pageOfText(width, height);
        const PixelBuffer ticked = changed(page, false), ticked2 = changed(ticked, false), other = changed(page, true);
        SenderVideoEncoder encoder;
        auto session = lowRateSession(encoder, width, height, codec);
        ASSERT_TRUE(session);
        AnswerCollector answers;
        ASSERT_EQ(session->encodeFrame(page, 1, true, answers.handler()), 0);
        ASSERT_EQ(session->refineFrame(page, 2, answers.handler()), 0);
        ASSERT_EQ(session->encodeFrame(ticked, 3, false, answers.handler()), 0);
        ASSERT_EQ(session->encodeFrame(ticked2, 4, false, answers.handler()), 0);
        ASSERT_EQ(session->encodeFrame(other, 5, false, answers.handler()), 0);
        ASSERT_EQ(session->encodeFrame(changed(other, false), 6, false, answers.handler()), 0);
        auto got = answers.waitFor(6);
        ASSERT_EQ(got.size(), 6u);
        for (const auto& answer : got) ASSERT_TRUE(answer.status == 0 && answer.sample && answer.sample->format);
        const auto& stream = got[0].sample->format;
        const auto& refinement = got[1].sample->format;
        EXPECT_TRUE(got[1].sample->exact);
        for (size_t i : {2u, 3u}) {
            SCOPED_TRACE("tick " + std::to_string(i - 1));
            EXPECT_FALSE(SenderVideoEncoder::isSyncSample(*got[i].sample));
            EXPECT_EQ(got[i].sample->format, refinement);
            EXPECT_TRUE(got[i].sample->exact);
            EXPECT_LT(got[i].sample->data->size(), got[1].sample->data->size() / 4);
        }
        EXPECT_TRUE(SenderVideoEncoder::isSyncSample(*got[4].sample)) << "the new picture starts the stream again";
        EXPECT_EQ(got[4].sample->format, stream);
        EXPECT_FALSE(got[4].sample->exact);
        EXPECT_FALSE(SenderVideoEncoder::isSyncSample(*got[5].sample));
        EXPECT_EQ(got[5].sample->format, stream);
        EXPECT_FALSE(got[5].sample->exact);

        // The refinement's decoder reads the ticks as the stream carries them, bit for bit.
        AnnexBDecoder decoder(codec);
        decoder.keepPlanes();
        for (size_t i : {1u, 2u, 3u}) {
            auto bytes = SenderVideoEncoder::annexB(*got[i].sample, codec);
            ASSERT_TRUE(bytes);
            auto decoded = decoder.decode(*bytes);
            ASSERT_TRUE(decoded);
            const Planes carried = carriedPlanes(i == 1 ? page : i == 2 ? ticked : ticked2, codec);
            EXPECT_TRUE(decoded->luma == carried.luma && decoded->cb == carried.cb && decoded->cr == carried.cr)
                << "frame " << i << ": " << psnrOf(decoded->luma, asLevels(carried.luma)) << " dB";
        }
        session->invalidate();
    }
}

// A refinement's quick step is a key frame of its own encoder that reads text well, far sharper than the
// stream's frame of it at a low rate; the stream then goes on from a key frame of its own.
TEST(VideoEncoder, TheQuickStepOfARefinementReadsTextWellAndTheStreamGoesOnFromAKeyFrame) {
    for (const StreamCodec codec : {StreamCodec::h264, StreamCodec::hevc}) {
        SCOPED_TRACE(codec == StreamCodec::hevc ? "HEVC" : "H.264");
        const int width = 320, height = 240;
        const PixelBuffer page = pageOfText(width, height);
        SenderVideoEncoder encoder;
        auto session = lowRateSession(encoder, width, height, codec);
        ASSERT_TRUE(session);
        AnswerCollector answers;
        ASSERT_EQ(session->encodeFrame(page, 1, true, answers.handler()), 0);
        ASSERT_EQ(session->refineFrame(page, 2, answers.handler(), RefinementStep::quick), 0);
        ASSERT_EQ(session->encodeFrame(changed(page, false), 3, false, answers.handler()), 0);
        auto got = answers.waitFor(3);
        ASSERT_EQ(got.size(), 3u);
        for (const auto& answer : got) ASSERT_TRUE(answer.status == 0 && answer.sample && answer.sample->format);
        EXPECT_TRUE(SenderVideoEncoder::isSyncSample(*got[1].sample));
        EXPECT_NE(got[1].sample->format->parameterSets, got[0].sample->format->parameterSets);
        EXPECT_FALSE(got[1].sample->exact);
        EXPECT_TRUE(SenderVideoEncoder::isSyncSample(*got[2].sample)) << "no small change goes on from a quick step";
        EXPECT_EQ(got[2].sample->format, got[0].sample->format);

        const std::vector<double> carried = asLevels(carriedPlanes(page, codec).luma);
        std::vector<double> dB;
        for (size_t i : {0u, 1u}) {
            AnnexBDecoder decoder(codec);
            decoder.keepPlanes();
            auto bytes = SenderVideoEncoder::annexB(*got[i].sample, codec);
            ASSERT_TRUE(bytes);
            auto decoded = decoder.decode(*bytes);
            ASSERT_TRUE(decoded && decoded->keyFrame);
            dB.push_back(psnrOf(decoded->luma, carried));
        }
        EXPECT_GE(dB[1], 35) << "the stream's frame " << dB[0] << " dB";
        EXPECT_GT(dB[1], dB[0] + 5);
        session->invalidate();
    }
}

// Pictures that change nothing, in buffers of their own or the same buffer again, and one that changes a
// little: each is encoded, and the stream decodes to each picture as the stream carries it.
TEST(VideoEncoder, PicturesThatChangeNothingOrLittleAreEachEncodedAsTheStreamCarriesThem) {
    for (const StreamCodec codec : {StreamCodec::h264, StreamCodec::hevc}) {
        SCOPED_TRACE(codec == StreamCodec::hevc ? "HEVC" : "H.264");
        const int width = 320, height = 240;
        const PixelBuffer page = pageOfText(width, height);
        const std::vector<PixelBuffer> pictures = {page, pageOfText(width, height), page, changed(page, false)};
        SenderVideoEncoder encoder;
        ASSERT_EQ(encoder.configure(width, height, 30, 4'000'000, codec, true), 0);
        auto session = encoder.current().session;
        ASSERT_TRUE(session);
        AnswerCollector answers;
        for (size_t i = 0; i < pictures.size(); ++i)
            ASSERT_EQ(session->encodeFrame(pictures[i], int64_t(i), i == 0, answers.handler()), 0);
        auto got = answers.waitFor(pictures.size());
        ASSERT_EQ(got.size(), pictures.size());
        AnnexBDecoder decoder(codec);
        decoder.keepPlanes();
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            ASSERT_EQ(got[i].status, 0);
            ASSERT_TRUE(got[i].sample);
            auto bytes = SenderVideoEncoder::annexB(*got[i].sample, codec);
            ASSERT_TRUE(bytes);
            auto decoded = decoder.decode(*bytes);
            ASSERT_TRUE(decoded);
            // Garbage or a blank picture reads under 10 dB against a page.
            EXPECT_GE(psnrOf(decoded->luma, asLevels(carriedPlanes(pictures[i], codec).luma)), 15);
        }
        session->invalidate();
    }
}

TEST(VideoEncoder, TokensMarkReplacedSessions) {
    std::atomic<int> attempts{0};
    std::atomic<bool> failNext{false};
    SenderVideoEncoder encoder([&](const VideoEncoderSettings& settings) {
        ++attempts;
        if (failNext) return std::pair<int32_t, std::shared_ptr<VideoEncoderSession>>{-12902, nullptr};
        return VideoEncoderSession::create(settings);
    });

    EXPECT_FALSE(encoder.hasSession());
    EXPECT_EQ(encoder.sessionToken(), 0u);
    encoder.invalidate();
    encoder.invalidate();
    EXPECT_EQ(encoder.sessionToken(), 2u);

    uint64_t beforeConfigure = encoder.sessionToken();
    ASSERT_EQ(encoder.configure(64, 64, 30, 500'000, StreamCodec::hevc, true), 0);
    auto first = encoder.current();
    EXPECT_EQ(first.token, beforeConfigure + 2);  // the old session ended, then the new one came in
    EXPECT_EQ(encoder.outputCodec(first.token), StreamCodec::hevc);
    EXPECT_EQ(encoder.outputCodec(beforeConfigure), std::nullopt);

    failNext = true;
    EXPECT_EQ(encoder.configure(64, 64, 30, 500'000, StreamCodec::h264, true), -12902);
    EXPECT_FALSE(encoder.hasSession());
    EXPECT_FALSE(first.session->isValid()) << "the old session ends even when its replacement fails";
    EXPECT_EQ(encoder.outputCodec(first.token), std::nullopt);
    EXPECT_EQ(attempts.load(), 2);
}

// A replacement for another size that keeps the pictures in flight: the old session encodes every picture
// it was given, its frames stay current until the new session's first one goes out, and then it ends. One
// of another codec ends at once.
TEST(VideoEncoder, AReplacementThatKeepsThePicturesInFlightEndsTheOldSessionAtTheNewOnesFirstFrame) {
    SenderVideoEncoder encoder;
    ASSERT_EQ(encoder.configure(1920, 1080, 30, 8'000'000, StreamCodec::h264, true), 0);
    const auto old = encoder.current();
    AnswerCollector answers;
    constexpr int kQueued = 6;
    for (int i = 0; i < kQueued; ++i)
        ASSERT_EQ(old.session->encodeFrame(solidPicture(1920, 1080, 10, 20, uint8_t(30 + i), i), i, i == 0,
                                           answers.handler()),
                  0);
    ASSERT_EQ(encoder.configure(960, 540, 30, 8'000'000, StreamCodec::h264, true, true), 0);
    const auto replacement = encoder.current();
    EXPECT_NE(replacement.token, old.token);
    EXPECT_EQ(encoder.outputCodec(old.token), StreamCodec::h264) << "the old session's frames are still current";
    auto got = answers.waitFor(kQueued);
    ASSERT_EQ(got.size(), size_t(kQueued));
    for (const auto& answer : got) {
        EXPECT_EQ(answer.status, 0);
        EXPECT_TRUE(answer.sample && answer.sample->data);
    }
    encoder.frameDelivered(old.token);
    EXPECT_TRUE(old.session->isValid()) << "an old frame going out ends nothing";
    encoder.frameDelivered(replacement.token);
    EXPECT_FALSE(old.session->isValid());
    EXPECT_EQ(encoder.outputCodec(old.token), std::nullopt);
    EXPECT_EQ(encoder.outputCodec(replacement.token), StreamCodec::h264);

    ASSERT_EQ(encoder.configure(960, 540, 30, 8'000'000, StreamCodec::hevc, true, true), 0);
    EXPECT_FALSE(replacement.session->isValid()) << "a session of another codec ends at once";
    EXPECT_EQ(encoder.outputCodec(replacement.token), std::nullopt);
}

// The old session answers on its own queue while the new one is being made (which takes a while): those
// answers are current as well, and none is lost in between. When the new session cannot be made, the old
// one ends with the replacement.
TEST(VideoEncoder, TheOldSessionsFramesCountWhileItsReplacementIsMade) {
    struct Case {
        const char* name;
        bool replacementOpens;
        std::optional<StreamCodec> afterwards;  // the old session's frames once the replacement is done
    };
    const Case cases[] = {
        {"the replacement opens", true, StreamCodec::h264},
        {"the replacement fails", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SenderVideoEncoder* encoder = nullptr;
        uint64_t oldToken = 0;
        std::optional<StreamCodec> duringCreation;
        bool creating = false;
        SenderVideoEncoder made([&](const VideoEncoderSettings& settings) {
            if (creating) {
                duringCreation = encoder->outputCodec(oldToken);
                if (!c.replacementOpens) return std::pair<int32_t, std::shared_ptr<VideoEncoderSession>>{-12902, nullptr};
            }
            return VideoEncoderSession::create(settings);
        });
        encoder = &made;
        ASSERT_EQ(made.configure(640, 360, 30, 2'000'000, StreamCodec::h264, true), 0);
        const auto old = made.current();
        oldToken = old.token;
        creating = true;
        made.configure(320, 180, 30, 2'000'000, StreamCodec::h264, true, true);
        EXPECT_EQ(duringCreation, StreamCodec::h264);
        EXPECT_EQ(made.outputCodec(old.token), c.afterwards);
        EXPECT_EQ(old.session->isValid(), c.replacementOpens);
        made.invalidate();
    }
}

TEST(VideoEncoder, InvalidationAnswersEveryQueuedPictureOnce) {
    auto [status, session] = VideoEncoderSession::create({640, 360, 30, 1'000'000, StreamCodec::h264, true});
    ASSERT_EQ(status, 0);
    AnswerCollector answers;
    constexpr int kQueued = 8;
    for (int i = 0; i < kQueued; ++i)
        ASSERT_EQ(session->encodeFrame(solidPicture(640, 360, 10, 20, 30, i), i, false, answers.handler()), 0);
    session->invalidate();

    bool lateHandlerRan = false;
    EXPECT_EQ(session->encodeFrame(solidPicture(640, 360, 0, 0, 0), 99, false,
                                   [&](int32_t, std::optional<EncodedSample>) { lateHandlerRan = true; }),
              kEncoderSessionInvalid);

    auto got = answers.waitFor(kQueued);
    ASSERT_EQ(got.size(), size_t(kQueued));
    for (const auto& answer : got) {
        if (answer.status == 0) {
            EXPECT_TRUE(answer.sample);
        } else {
            EXPECT_EQ(answer.status, kEncoderSessionInvalid);
        }
    }
    session.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answers.waitFor(kQueued).size(), size_t(kQueued)) << "no picture is answered twice";
    EXPECT_FALSE(lateHandlerRan);
}

TEST(VideoEncoder, RefusesWhatItCannotEncode) {
    auto [status, session] = VideoEncoderSession::create({64, 64, 30, 500'000, StreamCodec::h264, false});
    ASSERT_EQ(status, 0);
    bool ran = false;
    EXPECT_NE(session->encodeFrame(PixelBuffer{}, 0, false, [&](int32_t, std::optional<EncodedSample>) { ran = true; }), 0);
    EXPECT_FALSE(ran);

    for (auto settings : {VideoEncoderSettings{0, 64, 30, 500'000, StreamCodec::h264, false},
                          VideoEncoderSettings{64, -2, 30, 500'000, StreamCodec::hevc, false},
                          VideoEncoderSettings{64, 64, 0, 500'000, StreamCodec::h264, false}}) {
        auto [refused, none] = VideoEncoderSession::create(settings);
        EXPECT_LT(refused, 0);
        EXPECT_FALSE(none);
    }
}

TEST(VideoEncoder, WarmUpLogsTheLastCreationStatus) {
    struct Case {
        int32_t failure;  // 0: creation works
        std::string expectedPrefix;
        int expectedAttempts;
    };
    for (const auto& c : {Case{0, "encoder warm-up: status=0 ms=", 1}, Case{-12915, "encoder warm-up: status=-12915 ms=", 2}}) {
        velkora::testing::ManualScheduler queue;
        int attempts = 0;
        warmUpEncoder(queue, std::chrono::seconds(2), [&](const VideoEncoderSettings& settings) {
            ++attempts;
            EXPECT_EQ(settings.codec, StreamCodec::hevc);
            EXPECT_EQ(settings.lowLatencyRateControl, attempts == 1);
            if (c.failure) return std::pair<int32_t, std::shared_ptr<VideoEncoderSession>>{c.failure, nullptr};
            return VideoEncoderSession::create(settings);
        });
        ::testing::internal::CaptureStdout();
        queue.advance(std::chrono::milliseconds(1999));
        EXPECT_EQ(attempts, 0);
        queue.advance(std::chrono::milliseconds(1));
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(attempts, c.expectedAttempts);
        EXPECT_NE(out.find(c.expectedPrefix + "0"), std::string::npos) << out;  // manual time stands still
    }
}

}  // namespace
}  // namespace velkora
