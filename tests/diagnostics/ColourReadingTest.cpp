/*
 * Reads colour labels from parameter sets, some written by libx264 and libx265 and some built by
 * hand, and checks how readings are kept, compared and reported. A set goes through firstSPS and
 * parse to a ColourVUI, and fromVUI turns that into the metadata a stage's record carries. The
 * store takes a record after its key was claimed, and the consistency check compares the stages'
 * records in pairs. The last test runs the whole path through the recorder, whose switch decides
 * whether anything is read at all.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <string>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "diagnostics/colour/ColourSPSParser.h"
#include "diagnostics/colour/DiagnosticsColourStore.h"

namespace velkora {
namespace {

using UnparsedReason = ColourUnparsedReason;

// The parameter sets an encoder writes for one stream of 64 x 64 pictures, in Annex B form.
std::string encoderHeaders(const char* encoder, AVPixelFormat format, const char* profile, int range, int primaries, int transfer,
                           int matrix, const char* params = nullptr) {
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    // An encoder missing from the installed libavcodec gives an empty string; the tests assert
    // that it is not empty, so they fail there and do not skip.
    if (!codec) return {};
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = 64;
    context->height = 64;
    context->pix_fmt = format;
    context->time_base = {1, 30};
    // Makes the encoder place its parameter sets in extradata when it is opened, so no picture has
    // to be encoded to get them.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    context->color_range = AVColorRange(range);
    context->color_primaries = AVColorPrimaries(primaries);
    context->color_trc = AVColorTransferCharacteristic(transfer);
    context->colorspace = AVColorSpace(matrix);
    av_opt_set(context->priv_data, "profile", profile, 0);
    // Each encoder takes its extra parameters under its own option name in its private options, so
    // these must be set before the codec is opened.
    if (params) av_opt_set(context->priv_data, std::string(encoder) == "libx265" ? "x265-params" : "x264-params", params, 0);
    std::string headers;
    // Copied by size, since the start codes contain zero bytes that would end a C string. If
    // opening fails, headers stays empty.
    if (avcodec_open2(context, codec, nullptr) == 0 && context->extradata)
        headers.assign(reinterpret_cast<const char*>(context->extradata), size_t(context->extradata_size));
    avcodec_free_context(&context);
    return headers;
}

ColourVUI parsedVUI(const std::string& headers, DiagnosticsCodec codec) {
    const auto sps = ColourSPSParser::firstSPS(headers, codec);
    // EXPECT is used and not ASSERT because a fatal assertion cannot return from a function that
    // has a result; an empty ColourVUI is returned after a failure.
    EXPECT_TRUE(sps);
    if (!sps) return {};
    auto parsed = ColourSPSParser::parse(sps->first, codec);
    // The message is evaluated only when the check fails, so std::get finds a reason there and
    // does not throw for a set that parsed.
    EXPECT_TRUE(std::holds_alternative<ColourVUI>(parsed)) << rawName(std::get<UnparsedReason>(parsed));
    return std::holds_alternative<ColourVUI>(parsed) ? std::get<ColourVUI>(parsed) : ColourVUI{};
}

TEST(ColourSPS, TenBitHEVCWithAColourDescriptionReadsItsLabels) {
    const auto headers = encoderHeaders("libx265", AV_PIX_FMT_YUV420P10LE, "main10", AVCOL_RANGE_MPEG, AVCOL_PRI_BT2020,
                                        AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL, "log-level=none");
    ASSERT_FALSE(headers.empty()) << "libx265 wrote no parameter sets";
    const ColourVUI vui = parsedVUI(headers, DiagnosticsCodec::hevc);
    EXPECT_TRUE(vui.colourDescPresent);
    EXPECT_EQ(vui.bitDepth, 10);
    const auto metadata = ColourMetadata::fromVUI(vui);
    // The codes become short names: SMPTE 2084 reads as "pq", and the MPEG range as limited.
    EXPECT_EQ(metadata.primaries.text(), "bt2020");
    EXPECT_EQ(metadata.transfer.text(), "pq");
    EXPECT_EQ(metadata.matrix.text(), "bt2020Ncl");
    EXPECT_EQ(metadata.range, ColourRange::limited);
    EXPECT_EQ(metadata.bitDepth, 10);
}

TEST(ColourSPS, BaselineH264WithoutVUIStatesNothing) {
    const auto headers = encoderHeaders("libx264", AV_PIX_FMT_YUV420P, "baseline", AVCOL_RANGE_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED,
                                        AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, "vui=0");
    ASSERT_FALSE(headers.empty());
    const ColourVUI vui = parsedVUI(headers, DiagnosticsCodec::h264);
    // A baseline SPS does not write chroma format or bit depth; the standard infers 4:2:0 (1) and
    // 8 bits, and the parser has to fill them in.
    EXPECT_EQ(vui.chromaFormatIdc, 1);
    EXPECT_EQ(vui.bitDepth, 8);
    const auto metadata = ColourMetadata::fromVUI(vui);
    EXPECT_EQ(metadata.range, ColourRange::unknown);
    // "absent" means that the stream holds no code at all, unlike "unspecified", which is the text
    // for a written code 2.
    EXPECT_TRUE(metadata.primaries.is("absent"));
    // A flag that the stream did not state is left out of the JSON, so a reader can tell it from
    // false.
    EXPECT_FALSE(vui.toJSON().contains("fullRange"));
}

TEST(ColourSPS, HighProfileH264ReadsThroughItsScalingListsToTheFullRangeFlag) {
    const auto headers = encoderHeaders("libx264", AV_PIX_FMT_YUV420P, "high", AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709,
                                        AVCOL_SPC_BT709, "cqm=jvt");
    ASSERT_FALSE(headers.empty());
    const ColourVUI vui = parsedVUI(headers, DiagnosticsCodec::h264);
    // The VUI comes after the scaling-list syntax in a High profile SPS, so miscounting a single
    // bit there would shift this flag and the codes below.
    EXPECT_EQ(vui.fullRange, true);
    EXPECT_EQ(vui.primariesCode, 1);
    EXPECT_EQ(vui.matrixCode, 1);
}

TEST(ColourSPS, BadSetsGiveTheFirstProblemMet) {
    // The low five bits of the first byte give the H.264 unit type: 0x68 holds 8, a picture
    // parameter set, where an SPS such as 0x67 holds 7.
    const std::string pps("\x68\xEE\x3C\x80", 4);
    // seq_parameter_set_id 32: ue 000001 00001 after profile 66 and 16 bits.
    const std::string idAbove31("\x67\x42\x00\x1E\x04\x20", 6);
    // In the two-byte HEVC header, 0x42 gives type 33, an SPS, and 0x09 >> 3 gives layer 1. The
    // type is therefore accepted and the layer is what gets refused.
    const std::string hevcLayer1("\x42\x09\x01\x01", 4);  // nuh_layer_id 1
    // Starts with a valid SPS header byte, so the reported reason is its size and not its type.
    const std::string tooLarge(4097, '\x67');
    const struct {
        std::string set;
        DiagnosticsCodec codec;
        UnparsedReason reason;
    } cases[] = {
        {"", DiagnosticsCodec::h264, UnparsedReason::empty},
        {tooLarge, DiagnosticsCodec::h264, UnparsedReason::tooLarge},
        {pps, DiagnosticsCodec::h264, UnparsedReason::notAnSPS},
        {idAbove31, DiagnosticsCodec::h264, UnparsedReason::exceedsBound},
        {hevcLayer1, DiagnosticsCodec::hevc, UnparsedReason::unsupportedLayer},
        {std::string("\x42\x01", 2), DiagnosticsCodec::hevc, UnparsedReason::truncated},
        {std::string("\x67", 1), DiagnosticsCodec::h264, UnparsedReason::truncated},
        {"\x67\x42", DiagnosticsCodec::unknown, UnparsedReason::unsupportedCodec},
    };
    for (const auto& c : cases) {
        const auto parsed = ColourSPSParser::parse(c.set, c.codec);
        // Fatal because std::get in the next check would throw if the set had parsed.
        ASSERT_TRUE(std::holds_alternative<UnparsedReason>(parsed)) << rawName(c.reason);
        EXPECT_EQ(std::get<UnparsedReason>(parsed), c.reason) << rawName(c.reason) << " got " << rawName(std::get<UnparsedReason>(parsed));
    }
    // A real set cut inside its VUI is truncated; with a start code in front it reads as without.
    const auto headers = encoderHeaders("libx264", AV_PIX_FMT_YUV420P, "high", AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709,
                                        AVCOL_SPC_BT709);
    const auto sps = ColourSPSParser::firstSPS(headers, DiagnosticsCodec::h264);
    ASSERT_TRUE(sps);
    // An owned copy, so that start codes can be put in front and the end cut off.
    const std::string whole(sps->first);
    // The explicit length is needed: the literal begins with a zero byte, and without a length the
    // string would be empty. The four-byte and the three-byte start code are both tried.
    EXPECT_EQ(ColourSPSParser::parse(std::string("\0\0\0\1", 4) + whole, DiagnosticsCodec::h264),
              ColourSPSParser::parse(whole, DiagnosticsCodec::h264));
    EXPECT_EQ(ColourSPSParser::parse(std::string("\0\0\1", 3) + whole, DiagnosticsCodec::h264),
              ColourSPSParser::parse(whole, DiagnosticsCodec::h264));
    bool cutSeen = false;
    // Drops one byte at a time from the end until a cut is reported as truncated, since the last
    // bytes may hold nothing the parser needs. The loop stops above four bytes, which are the
    // header and the three fixed bytes after it.
    for (size_t length = whole.size() - 1; length > 4 && !cutSeen; --length) {
        const auto cut = ColourSPSParser::parse(whole.substr(0, length), DiagnosticsCodec::h264);
        cutSeen = std::holds_alternative<UnparsedReason>(cut) && std::get<UnparsedReason>(cut) == UnparsedReason::truncated;
    }
    EXPECT_TRUE(cutSeen);
}

TEST(ColourCodes, CodePointsTextAndJSON) {
    EXPECT_EQ(ColourPrimaries::fromCode(1).text(), "bt709");
    EXPECT_EQ(ColourPrimaries::fromCode(2).text(), "unspecified");
    EXPECT_EQ(ColourPrimaries::fromCode(22).text(), "ebu3213");
    EXPECT_EQ(ColourMatrix::fromCode(0).text(), "identity");
    const auto other = ColourPrimaries::fromCode(3);
    // A code without a name keeps its number in text and JSON, so no information is lost.
    EXPECT_EQ(other.text(), "other(3)");
    EXPECT_EQ(other.toJSON(), (nlohmann::json{{"kind", "other"}, {"code", 3}}));
    // For a named kind the code beside it has no influence: "bt709" with code 5 equals plain
    // bt709.
    EXPECT_EQ(ColourPrimaries::fromJSON({{"kind", "bt709"}, {"code", 5}}).value(), ColourPrimaries::kind("bt709"));
    // For "other" the code is the whole content, so leaving it out is an error.
    EXPECT_FALSE(ColourPrimaries::fromJSON({{"kind", "other"}}).ok());
    const auto unknown = ColourPrimaries::fromJSON({{"kind", "sepia"}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "unknown colour kind");
    EXPECT_FALSE(ColourPrimaries::otherCode(3) == ColourPrimaries::otherCode(4));
}

TEST(ColourSPS, EmulationPreventionBytesAreDropped) {
    // Unescaped, the payload is 42 00 00 01: after the profile and 16 bits the id's code runs out. With the
    // 03 kept, the id would read 95, above its bound.
    const std::string escaped("\x67\x42\x00\x00\x03\x01", 6);
    const auto parsed = ColourSPSParser::parse(escaped, DiagnosticsCodec::h264);
    ASSERT_TRUE(std::holds_alternative<UnparsedReason>(parsed));
    // After the drop the last byte is 00000001: seven zeros call for seven more bits after the
    // one, and none are left. With the 03 kept, six zeros are followed by 1100000, which is 96 - 1
    // = 95 and would give exceedsBound, so the two readings end in different reasons.
    EXPECT_EQ(std::get<UnparsedReason>(parsed), UnparsedReason::truncated);
}

ColourStageRecord record(ColourStage stage, ColourMetadata metadata) { return {stage, metadata, std::nullopt, std::nullopt}; }

TEST(ColourStore, ReadingsAreKeptOncePerKeyAndSourcesExcludeEachOther) {
    DiagnosticsColourStore store;
    // An empty store gives no section at all, not a section without stages.
    EXPECT_FALSE(store.makeSection());
    // A claim returns true the first time a stage is seen with this key and false when it is
    // repeated, so the caller knows whether a reading is due.
    EXPECT_TRUE(store.claimSample(ColourStage::capture, 1, 1111970369));
    // The second argument names the stages that this reading pushes out; capture and composited
    // exclude each other because a picture comes from one source or the other.
    store.store({record(ColourStage::capture, ColourMetadata::bgraWithoutLabels())}, {ColourStage::composited});
    EXPECT_FALSE(store.claimSample(ColourStage::capture, 1, 1111970369));
    EXPECT_EQ(store.makeSection()->sampleCount, 1);
    EXPECT_TRUE(store.claimSample(ColourStage::capture, 2, 1111970369));
    store.store({record(ColourStage::capture, ColourMetadata::bgraWithoutLabels())}, {ColourStage::composited});
    // A new key for the same stage counts as another sample, while the refused claim above added
    // none.
    EXPECT_EQ(store.makeSection()->sampleCount, 2);
    // Window mode: the composited picture replaces the captured one.
    EXPECT_TRUE(store.claimSample(ColourStage::composited, 3, 1111970369));
    store.store({record(ColourStage::composited, ColourMetadata::bgraWithoutLabels())}, {ColourStage::capture});
    const auto section = store.makeSection();
    ASSERT_EQ(section->stages.size(), 1u);
    EXPECT_EQ(section->stages[0].stage, ColourStage::composited);
    EXPECT_TRUE(store.claimSample(ColourStage::capture, 3, 1111970369)) << "its key went with it";
    store.reset();
    // After a reset the store is as empty as at the start, with no section to show.
    EXPECT_FALSE(store.makeSection());
}

TEST(ColourStore, StagesAreComparedPairByPair) {
    // States primaries but no usable range, so it should differ from the others in primaries
    // alone.
    ColourMetadata bt709 = ColourMetadata::bgraWithoutLabels();
    bt709.primaries = ColourPrimaries::kind("bt709");
    // A VUI with signal type but no colour description: its range is known to be limited, and its
    // primaries stay absent.
    ColourVUI bare;
    bare.hasVUI = true;
    bare.videoSignalTypePresent = true;
    bare.fullRange = false;
    ColourStageRecord encoderVUI{ColourStage::encoderVUI, ColourMetadata::fromVUI(bare), bare, std::nullopt};
    ColourMetadata limited;
    limited.range = ColourRange::limited;
    limited.bitDepth = 8;
    std::map<ColourStage, ColourStageRecord> records{{ColourStage::capture, record(ColourStage::capture, bt709)},
                                                     {ColourStage::encoderFormat, record(ColourStage::encoderFormat, limited)},
                                                     {ColourStage::encoderVUI, encoderVUI}};
    const auto consistency = ColourConsistency::evaluate(records);
    // Three stages make three pairs. The two pairs with the capture record differ in primaries,
    // and the encoder's format and VUI agree with each other.
    EXPECT_EQ(consistency.comparisons, 3);
    std::vector<std::string> lines;
    for (const auto& m : consistency.mismatches) lines.push_back(m.line());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "primaries: only Capture buffer (Mirror/Extend) states it (Encoder output format description does not)",
                         "primaries: only Capture buffer (Mirror/Extend) states it (Encoder SPS VUI does not)"}))
        << "range notApplicable against limited is no mismatch";
    EXPECT_EQ(consistency.line(), "Stages: differ (2 differences in 3 comparisons)");
    // An SPS that did not read leaves its pairs out.
    records[ColourStage::encoderVUI] = ColourStageRecord::streamRecord(ColourStage::encoderVUI, "", DiagnosticsCodec::h264);
    // Empty headers still give a record, which carries the reason instead of metadata and takes no
    // part in comparisons; the two remaining stages make one pair.
    EXPECT_EQ(records[ColourStage::encoderVUI].line(), "Encoder SPS VUI: not parsed (noParameterSet)");
    EXPECT_EQ(ColourConsistency::evaluate(records).comparisons, 1);
    // Ranges both stated and different, bit depths both known and different.
    ColourMetadata full = limited;
    full.range = ColourRange::full;
    full.bitDepth = 10;
    const auto both = ColourMismatch::between(record(ColourStage::receiverFormat, full), record(ColourStage::receiverVUI, limited));
    // Each differing field gives its own mismatch, range ahead of bit depth.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].field, ColourField::range);
    EXPECT_EQ(both[1].field, ColourField::bitDepth);
    // "unspecified" and "absent" are both no label; other(3) only equals other(3).
    ColourMetadata unspecified, other3, other3again;
    unspecified.primaries = ColourPrimaries::kind("unspecified");
    other3.primaries = other3again.primaries = ColourPrimaries::otherCode(3);
    // The empty braces stand for metadata with nothing stated.
    EXPECT_TRUE(ColourMismatch::between(record(ColourStage::capture, unspecified), record(ColourStage::encoderFormat, {})).empty());
    EXPECT_TRUE(ColourMismatch::between(record(ColourStage::capture, other3), record(ColourStage::encoderFormat, other3again)).empty());
    // The one mismatch is the primaries; the range and bit depth that other3 leaves at their
    // defaults add none.
    EXPECT_EQ(ColourMismatch::between(record(ColourStage::capture, other3), record(ColourStage::encoderFormat, bt709)).size(), 1u);
}

TEST(ColourStore, ARecordsLineNamesWhatItStates) {
    // Labels that are missing are spelled out as "absent" and not left out of the line.
    EXPECT_EQ(record(ColourStage::capture, ColourMetadata::bgraWithoutLabels()).line(),
              "Capture buffer (Mirror/Extend): primaries absent \u00B7 transfer absent \u00B7 matrix absent \u00B7 range "
              "notApplicable \u00B7 format bgra \u00B7 8-bit");
}

TEST(ColourRecording, TheSenderReadsEachStageOncePerKeyAndOnlyWhileDiagnosticsAreOn) {
    StreamDiagnosticsSwitch diagnostics(false);
    StreamDiagnosticsRecorder recorder(StreamDiagnosticsSide::sender, diagnostics, 0);
    int reads = 0;
    // Passed as a callback, so the recorder can decide not to read at all; the counter shows how
    // often it did.
    const auto read = [&] {
        ++reads;
        return ColourMetadata::bgraWithoutLabels();
    };
    const auto headers = encoderHeaders("libx264", AV_PIX_FMT_YUV420P, "high", AVCOL_RANGE_MPEG, AVCOL_PRI_UNSPECIFIED,
                                        AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_SMPTE170M);
    const auto sps = ColourSPSParser::firstSPS(headers, DiagnosticsCodec::h264);
    ASSERT_TRUE(sps);
    // Only the SPS is handed over, as a list of byte vectors, which is the form
    // recordEncoderColour takes.
    const std::vector<std::vector<uint8_t>> sets{std::vector<uint8_t>(sps->first.begin(), sps->first.end())};
    // Carries the same labels as the SPS above, so the encoder's two stages agree and the
    // differences come from the source picture.
    const auto told = ColourMetadata::fromCodecParameters(AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_SMPTE170M,
                                                          AVCOL_RANGE_MPEG, 8);
    // The same keys are used again once the switch is on and are read then, so a call made while
    // it is off must not use a key up.
    recorder.recordSourceColour(false, 1, 1, read, 10);
    recorder.recordEncoderColour(1, DiagnosticsCodec::h264, sets, told, 10);
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(recorder.snapshot(20).colour) << "nothing is read while off";

    diagnostics.setEnabled(true);
    // The keys do not change between the three frames, so the later two add no reading.
    for (int frame = 0; frame < 3; ++frame) {
        recorder.recordSourceColour(false, 1, 1, read, 30);
        recorder.recordEncoderColour(1, DiagnosticsCodec::h264, sets, told, 30);
    }
    EXPECT_EQ(reads, 1);
    const auto snapshot = recorder.snapshot(40);
    ASSERT_TRUE(snapshot.colour);
    // Two claims were granted, one for the source and one for the encoder, but the encoder's
    // sample fills two stages (format and SPS), which makes three stages from two samples.
    EXPECT_EQ(snapshot.colour->sampleCount, 2);
    ASSERT_EQ(snapshot.colour->stages.size(), 3u);
    EXPECT_TRUE(snapshot.colour->stages[2].vui) << "the encoder's SPS was read";
    // The picture states no matrix; the encoder and its SPS do: two pairs say only the encoder states it.
    EXPECT_EQ(snapshot.colour->consistency.comparisons, 3);
    const auto json = snapshot.toJSON();
    ASSERT_TRUE(json.contains("colour"));
    EXPECT_EQ(json["colour"]["stages"][2]["stage"], "encoderVUI");
    // Code 6 is SMPTE 170M, the matrix the encoder was opened with, so the value has come through
    // the SPS into the JSON.
    EXPECT_EQ(json["colour"]["stages"][2]["vui"]["matrixCode"], 6);
    // A new session starts without the old readings, even though the switch stays on.
    recorder.resetSession(50);
    EXPECT_FALSE(recorder.snapshot(60).colour);
}

}  // namespace
}  // namespace velkora
