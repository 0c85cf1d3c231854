/*
 * Runs access units encoded on the spot by encodeStream through pictureSizeFromSPS and
 * VideoFrameAssembler, and checks the sizes, formats, samples and log lines that come out. Test
 * payloads are made by cutting a stream into units, changing, adding or doubling one, and joining
 * them again behind start codes. The assembler carries its codec, its format and the last format
 * it logged from one payload to the next, so the order of calls inside a test matters: a sync
 * frame comes before the frames that lean on it, and the codec announcement before HEVC that is to
 * be understood. The encoded streams are shared by the fixture's tests, while the assembler is new
 * for each.
 */
#include <gtest/gtest.h>

#include "EncodedStream.h"
#include "pairing/protocol/LogCapture.h"
#include "receiver/media/SequenceParameterSet.h"
#include "receiver/media/VideoFrameAssembler.h"
#include "wire/video/AnnexB.h"

namespace velkora {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::encodeStream;
using testing::sampleUnitTypes;
using testing::videoPayload;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The initializer list holds copies of its parts, so a caller may assign the result to one of
// them, as out = join({out, ...}) does below.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// unitsOf takes the start codes off, so a unit has to pass through here before it goes back into a
// payload; without the code it would run on as part of the unit before it.
Bytes startCoded(const Bytes& unit) { return join({{0, 0, 0, 1}, unit}); }

// The units of an Annex-B access unit, whole.
std::vector<Bytes> unitsOf(const Bytes& annexB) {
    // Each unit is copied into a vector of its own, so callers can alter one without touching the
    // stream it came from.
    std::vector<Bytes> units;
    for (auto unit : splitAnnexBUnits(annexB).units) units.emplace_back(unit.begin(), unit.end());
    return units;
}

TEST(SequenceParameterSet, ReadsTheCroppedSizeOfRealStreams) {
    struct Case {
        StreamCodec codec;
        int width;
        int height;
    };
    // Heights that are not a multiple of 16 exercise the cropping and conformance windows.
    const Case cases[] = {{StreamCodec::h264, 640, 360}, {StreamCodec::h264, 1366, 770}, {StreamCodec::hevc, 640, 360},
                          {StreamCodec::hevc, 1920, 1080}};
    // Progressive H.264 stores whole macroblocks of 16x16 pixels: 640x360 is coded as 640x368 with
    // 8 rows cropped, and 1366x770 as 1376x784 with 10 columns and 14 rows cropped. A reader that
    // skipped the cropping would report the larger sizes.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto stream = encodeStream(c.codec, c.width, c.height, 1);
        ASSERT_FALSE(stream.empty());
        auto units = unitsOf(stream[0].annexB);
        // Stays empty when the stream has no SPS and becomes empty when the SPS can't be read, so
        // the comparison after the loop fails in both cases.
        std::optional<PictureSize> size;
        for (const auto& unit : units)
            if (nalUnitRole(c.codec, unit[0]) == NalUnitRole::sps) size = pictureSizeFromSPS(c.codec, unit);
        EXPECT_EQ(size, (PictureSize{c.width, c.height}));
    }
}

TEST(SequenceParameterSet, RefusesTruncatedUnits) {
    auto stream = encodeStream(StreamCodec::h264, 320, 240, 1);
    ASSERT_FALSE(stream.empty());
    for (const auto& unit : unitsOf(stream[0].annexB)) {
        if (nalUnitRole(StreamCodec::h264, unit[0]) != NalUnitRole::sps) continue;
        // Tries prefixes of 0 to 5 bytes, the empty one included, so the reader must check the
        // length before it touches even the header byte. The second condition keeps the whole unit
        // out, since that one would be readable.
        for (size_t length = 0; length < 6 && length < unit.size(); ++length)
            EXPECT_EQ(pictureSizeFromSPS(StreamCodec::h264, std::span(unit).first(length)), std::nullopt) << length;
    }
}

class VideoFrameAssemblerTest : public ::testing::Test {
protected:
    // Encoding is done once for the suite. H.264 gets three access units because the tests need a
    // sync frame and pictures that follow it.
    static void SetUpTestSuite() {
        h264 = new std::vector<testing::EncodedAccessUnit>(encodeStream(StreamCodec::h264, 640, 360, 3));
        hevc = new std::vector<testing::EncodedAccessUnit>(encodeStream(StreamCodec::hevc, 640, 360, 2));
    }
    static void TearDownTestSuite() {
        delete h264;
        delete hevc;
    }
    // Owned by the two suite hooks above, and valid from before the first test until after the
    // last. Tests build altered frames in copies, since a change made in place would reach the
    // tests that run later.
    static inline std::vector<testing::EncodedAccessUnit>* h264 = nullptr;
    static inline std::vector<testing::EncodedAccessUnit>* hevc = nullptr;

    // The key frame with an SEI unit put in before its picture.
    static Bytes syncFrameWithSEI(const Bytes& annexB, const Bytes& sei) {
        Bytes out;
        for (const auto& unit : unitsOf(annexB)) {
            auto role = nalUnitRole(StreamCodec::h264, unit[0]);
            // A picture coded in several slices gets the SEI before each of them, because this
            // runs once per sample unit.
            if (role == NalUnitRole::sample) out = join({out, startCoded(sei)});
            out = join({out, startCoded(unit)});
        }
        return out;
    }

    VideoFrameAssembler assembler;
};

// Three payloads in a row: the first builds the format, the second repeats the same parameter sets
// and must not build another, and the third is the next picture, which uses the format already
// held.
TEST_F(VideoFrameAssemblerTest, SyncFrameBuildsTheFormatOnceAndSamplesOnlyTheSlices) {
    ASSERT_EQ(h264->size(), 3u);
    ASSERT_TRUE((*h264)[0].sync);
    Bytes frame = syncFrameWithSEI((*h264)[0].annexB, {0x06, 0x05, 0x01, 0x00, 0x80});
    VideoFrameAssembler::Result first;
    // loggedDuring returns the log text, so the result leaves the lambda through the captured
    // variable.
    std::string logged = testing::loggedDuring([&] { first = assembler.handleVideoPayload(videoPayload(frame, 1000, 1005)); });
    ASSERT_NE(first.newFormat, nullptr);
    EXPECT_EQ(first.newFormat->width, 640);
    EXPECT_EQ(first.newFormat->height, 360);
    EXPECT_EQ(first.newFormat->parameterSets.size(), 2u);
    EXPECT_NE(logged.find("format description built: 640x360"), std::string::npos) << logged;
    ASSERT_TRUE(first.frame);
    EXPECT_EQ(first.frame->captureMs, 1000.0);
    EXPECT_EQ(first.frame->sendMs, 1005.0);
    // Compares the pointers, not the contents: the sample must refer to the very format that was
    // reported, and so must the sample of the repeated frame further down.
    EXPECT_EQ(first.frame->sample->format, first.newFormat);
    // In H.264, type 5 is a slice of an IDR picture and type 1 a slice of another picture. An SEI
    // (6), SPS (7) or PPS (8) left in the sample would fail here.
    for (int type : sampleUnitTypes(first.frame->sample->data, StreamCodec::h264)) EXPECT_TRUE(type == 5 || type == 1) << type;

    auto again = assembler.handleVideoPayload(videoPayload(frame, 1016, 1020));
    EXPECT_EQ(again.newFormat, nullptr);
    ASSERT_TRUE(again.frame);
    EXPECT_EQ(again.frame->sample->format, first.newFormat);

    auto next = assembler.handleVideoPayload(videoPayload((*h264)[1].annexB, 1033, 1035));
    EXPECT_EQ(next.newFormat, nullptr);
    EXPECT_TRUE(next.frame);
}

// Nothing is reset or announced between the two streams, so the different parameter sets alone
// must bring about the new format.
TEST_F(VideoFrameAssemblerTest, ChangedParameterSetsRebuildTheFormat) {
    auto other = encodeStream(StreamCodec::h264, 320, 240, 1);
    ASSERT_EQ(other.size(), 1u);
    ASSERT_NE(assembler.handleVideoPayload((*h264)[0].annexB).newFormat, nullptr);
    auto rebuilt = assembler.handleVideoPayload(other[0].annexB);
    ASSERT_NE(rebuilt.newFormat, nullptr);
    EXPECT_EQ(rebuilt.newFormat->width, 320);
    EXPECT_EQ(rebuilt.newFormat->height, 240);
}

TEST_F(VideoFrameAssemblerTest, AFormatBuiltAgainIsLoggedOnlyWhenItDiffersFromTheLastOneLogged) {
    // The same picture with other parameter sets, as a still screen's refinement encoder makes them.
    Bytes other;
    for (auto unit : unitsOf((*h264)[0].annexB)) {
        // One flipped bit makes the PPS differ while the SPS stays as it was, so the format has to
        // be built again but its size is still 640x360.
        if (nalUnitRole(StreamCodec::h264, unit[0]) == NalUnitRole::pps) unit.back() ^= 0x01;
        other = join({other, startCoded(unit)});
    }
    const std::string line = "format description built: 640x360";
    // Counts the 640x360 line only; a line for 320x240 does not add to it.
    auto count = [&](const std::string& logged) {
        size_t n = 0;
        for (size_t at = logged.find(line); at != std::string::npos; at = logged.find(line, at + 1)) ++n;
        return n;
    };
    // The frames go in as A, B, A, B. Each differs from the one before, which gives four builds,
    // but all four have the size already logged, which gives one line.
    int rebuilt = 0;
    std::string logged = testing::loggedDuring([&] {
        for (const Bytes* frame : {&(*h264)[0].annexB, &other, &(*h264)[0].annexB, &other})
            rebuilt += assembler.handleVideoPayload(*frame).newFormat != nullptr;
    });
    EXPECT_EQ(rebuilt, 4) << "each change of the parameter sets builds the format again";
    EXPECT_EQ(count(logged), 1u) << logged;

    // Another size is another format; a new connection logs its first one again.
    auto smaller = encodeStream(StreamCodec::h264, 320, 240, 1);
    // 640x360 was logged last, so 320x240 gets a line, then 640x360 gets one because the last
    // logged size is now another. The reset forgets that size, so the same frame is logged once
    // more: two lines for 640x360 in all.
    logged = testing::loggedDuring([&] {
        assembler.handleVideoPayload(smaller[0].annexB);
        assembler.handleVideoPayload((*h264)[0].annexB);
        assembler.reset();
        assembler.handleVideoPayload((*h264)[0].annexB);
    });
    EXPECT_NE(logged.find("format description built: 320x240"), std::string::npos) << logged;
    EXPECT_EQ(count(logged), 2u) << logged;
}

// Without an earlier sync frame there is no format to attach to a sample, so the picture is left
// out of the result.
TEST_F(VideoFrameAssemblerTest, FramesBeforeAnySyncFrameReportNothing) {
    ASSERT_FALSE((*h264)[1].sync);
    auto result = assembler.handleVideoPayload((*h264)[1].annexB);
    EXPECT_EQ(result.newFormat, nullptr);
    EXPECT_FALSE(result.frame);
}

TEST_F(VideoFrameAssemblerTest, HEVCNeedsTheCodecAnnouncedFirst) {
    ASSERT_FALSE(hevc->empty());
    // A new assembler reads units as H.264, and HEVC units read that way give neither a format nor
    // a frame. The same payload works after the announcement, so the failed attempt leaves nothing
    // behind that gets in the way.
    auto asH264 = assembler.handleVideoPayload((*hevc)[0].annexB);
    EXPECT_EQ(asH264.newFormat, nullptr);
    EXPECT_FALSE(asH264.frame);

    assembler.observeControlMessage(bytesOf(R"({"type":"streamCodecState","codec":"hevc","reason":"x"})"));
    EXPECT_EQ(assembler.codec(), StreamCodec::hevc);
    VideoFrameAssembler::Result built;
    std::string logged = testing::loggedDuring([&] { built = assembler.handleVideoPayload((*hevc)[0].annexB); });
    ASSERT_NE(built.newFormat, nullptr);
    EXPECT_EQ(built.newFormat->parameterSets.size(), 3u);
    EXPECT_NE(logged.find("format description built (HEVC): 640x360"), std::string::npos) << logged;
    ASSERT_TRUE(built.frame);
    // HEVC gives the types below 32 to slice data; its parameter sets start at 32.
    for (int type : sampleUnitTypes(built.frame->sample->data, StreamCodec::hevc)) EXPECT_LT(type, 32);
}

TEST_F(VideoFrameAssemblerTest, OnlyTheLastParameterSetOfAKindStays) {
    auto units = unitsOf((*h264)[0].annexB);
    Bytes frame;
    Bytes secondPPS;
    for (const auto& unit : units) {
        frame = join({frame, startCoded(unit)});
        if (nalUnitRole(StreamCodec::h264, unit[0]) == NalUnitRole::pps) {
            // The second PPS is the first with one byte more, so the two can be told apart. That
            // byte is not zero because Annex B treats zeros after a unit as padding, not as part
            // of it.
            secondPPS = join({unit, {0x80}});
            frame = join({frame, startCoded(secondPPS)});
        }
    }
    auto result = assembler.handleVideoPayload(frame);
    ASSERT_NE(result.newFormat, nullptr);
    // The SPS comes first in the list and the PPS second, hence index 1.
    EXPECT_EQ(result.newFormat->parameterSets[1], secondPPS);
}

TEST_F(VideoFrameAssemblerTest, TimingPrefixValuesAreReadOnlyWhenNumbers) {
    // One prefix and the stamps expected from it. An empty value means the stamp was absent, not a
    // number, or lost with a prefix that could not be read.
    struct Case {
        const char* name;
        std::string prefix;
        std::optional<double> cap;
        std::optional<double> snd;
        std::optional<double> chg = std::nullopt;
    };
    // The object counts as one level, so 63 arrays inside it make 64 and 64 make 65. Past the
    // limit the whole prefix is refused, and cap is lost although it stands before the nesting.
    const Case cases[] = {
        {"integers", R"({"cap":1000,"snd":1005})", 1000.0, 1005.0},
        {"with when the picture changed", R"({"cap":1000,"snd":1005,"chg":640})", 1000.0, 1005.0, 640.0},
        {"chg a string", R"({"cap":1000,"snd":1005,"chg":"640"})", 1000.0, 1005.0},
        {"snd a string", R"({"cap":7,"snd":"5"})", 7.0, std::nullopt},
        {"not JSON", "{cap", std::nullopt, std::nullopt},
        {"an array", "[1,2]", std::nullopt, std::nullopt},
        {"no prefix", "", std::nullopt, std::nullopt},
        // As deep as a control message may nest, and one level past it.
        {"sixty-four levels", R"({"cap":7,"x":)" + std::string(63, '[') + std::string(63, ']') + "}", 7.0, std::nullopt},
        {"sixty-five levels", R"({"cap":7,"x":)" + std::string(64, '[') + std::string(64, ']') + "}", std::nullopt, std::nullopt},
        {"a million levels", R"({"cap":7,"x":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}", std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with its own assembler, so no format or stamp of the row before can show
        // through. The frame must come out in every row: a bad prefix costs the stamps, not the
        // picture.
        VideoFrameAssembler fresh;
        auto result = fresh.handleVideoPayload(join({bytesOf(c.prefix), (*h264)[0].annexB}));
        ASSERT_TRUE(result.frame);
        EXPECT_EQ(result.frame->captureMs, c.cap);
        EXPECT_EQ(result.frame->sendMs, c.snd);
        // The picture keeps the sender's stamps of it on its way to the window.
        EXPECT_EQ(result.frame->sample->capturedMs, c.cap);
        EXPECT_EQ(result.frame->sample->changedMs, c.chg);
    }
}

TEST_F(VideoFrameAssemblerTest, VideoStateAndCodecStateDropTheFormatOnlyOnRealChanges) {
    const Bytes on = bytesOf(R"({"type":"videoState","enabled":true})");
    const Bytes off = bytesOf(R"({"type":"videoState","enabled":false})");
    const Bytes sameCodec = bytesOf(R"({"type":"streamCodecState","codec":"h264"})");
    ASSERT_NE(assembler.handleVideoPayload((*h264)[0].annexB).newFormat, nullptr);

    // None of these three changes anything: video counts as on from the start, H.264 is already
    // the codec, and the last cannot be parsed. The next picture, which is no sync frame, shows
    // that the format is still usable.
    assembler.observeControlMessage(on);
    assembler.observeControlMessage(sameCodec);
    assembler.observeControlMessage(bytesOf("{not json"));
    EXPECT_TRUE(assembler.hasFormat());
    EXPECT_TRUE(assembler.handleVideoPayload((*h264)[1].annexB).frame);

    // Switching video off drops the format, so a picture that relies on an earlier sync frame
    // gives nothing until another sync frame arrives.
    assembler.observeControlMessage(off);
    EXPECT_FALSE(assembler.hasFormat());
    EXPECT_FALSE(assembler.handleVideoPayload((*h264)[1].annexB).frame);
    // Payloads are still handled while video is off, so a sync frame builds a format even then.
    ASSERT_NE(assembler.handleVideoPayload((*h264)[0].annexB).newFormat, nullptr);

    // Video coming back on drops what arrived while it was off.
    assembler.observeControlMessage(on);
    EXPECT_FALSE(assembler.hasFormat());
    EXPECT_NE(assembler.handleVideoPayload((*h264)[0].annexB).newFormat, nullptr);
}

TEST_F(VideoFrameAssemblerTest, UnreadableParameterSetsAreRetriedOnEveryPayload) {
    // Still recognised as an SPS by its first byte, but it ends long before the picture size.
    Bytes brokenSPS = {0x67, 0x64};
    auto units = unitsOf((*h264)[0].annexB);
    Bytes frame;
    for (const auto& unit : units)
        frame = join({frame, startCoded(nalUnitRole(StreamCodec::h264, unit[0]) == NalUnitRole::sps ? brokenSPS : unit)});
    // The second round sends the same bytes again. It must fail and log again, which shows that
    // unreadable sets are not remembered as already dealt with; the intact frame afterwards then
    // builds a format as usual.
    for (int attempt = 0; attempt < 2; ++attempt) {
        VideoFrameAssembler::Result result;
        std::string logged = testing::loggedDuring([&] { result = assembler.handleVideoPayload(frame); });
        EXPECT_EQ(result.newFormat, nullptr);
        EXPECT_FALSE(result.frame);
        EXPECT_NE(logged.find("format description FAILED: -1"), std::string::npos) << logged;
    }
    EXPECT_NE(assembler.handleVideoPayload((*h264)[0].annexB).newFormat, nullptr);
}

}  // namespace
}  // namespace velkora
