/*
 * Walks the fields of an H.264 or HEVC parameter set in bitstream order, because exp-Golomb codes
 * vary in length and the size can only be reached by reading what precedes it. Each walker
 * computes the coded size, subtracts the window's offsets in units that depend on the chroma
 * format, and ends in one shared range check. Most reads are not checked one by one; the reader's
 * failed flag is tested in the longer loops and at the end.
 */
#include "receiver/media/SequenceParameterSet.h"

#include <vector>

#include "wire/video/RbspBitReader.h"

namespace velkora {
namespace {

// Takes 64-bit values so that large offsets can push a size below zero and be rejected before the
// narrowing to int. A size of exactly 16384 passes.
std::optional<PictureSize> checkedSize(int64_t width, int64_t height, const RbspBitReader& reader) {
    if (reader.failed || width <= 0 || height <= 0 || width > 16384 || height > 16384) return std::nullopt;
    return PictureSize{int(width), int(height)};
}

// Reads a list only to move past it. Once next becomes 0 no further deltas are coded: a first
// delta of -8 gives (8 - 8 + 256) % 256 = 0, so the list ends after one code.
void skipScalingList(RbspBitReader& reader, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size && !reader.failed; ++j) {
        if (next != 0) next = (last + reader.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

std::optional<PictureSize> h264Size(std::span<const uint8_t> unit) {
    RbspBitReader r(rbspOf(unit.subspan(1)));
    uint32_t profile = r.bits(8);
    r.skip(16);  // constraint flags, level
    r.ue();      // seq_parameter_set_id
    // Profiles outside the list below do not code this field, and the standard then infers 1
    // (4:2:0), which the cropping units depend on.
    uint32_t chromaFormat = 1;
    bool separateColourPlanes = false;
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138:
        case 139: case 134: case 135: {
            chromaFormat = r.ue();
            if (chromaFormat > 3) return std::nullopt;
            if (chromaFormat == 3) separateColourPlanes = r.bits(1);
            r.ue();  // bit depths
            r.ue();
            r.skip(1);
            if (r.bits(1)) {  // scaling matrices
                int lists = chromaFormat == 3 ? 12 : 8;
                // The first six lists are 4x4 with 16 entries, the others 8x8 with 64.
                for (int i = 0; i < lists && !r.failed; ++i)
                    if (r.bits(1)) skipScalingList(r, i < 6 ? 16 : 64);
            }
            break;
        }
        default: break;
    }
    r.ue();  // log2_max_frame_num_minus4
    uint32_t pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        r.skip(1);
        r.se();
        r.se();
        uint32_t cycle = r.ue();
        // Bounds the loop below, whose count comes from the stream.
        if (cycle > 255) return std::nullopt;
        for (uint32_t i = 0; i < cycle && !r.failed; ++i) r.se();
    } else if (pocType > 2) {
        return std::nullopt;
    }
    r.ue();      // max_num_ref_frames
    r.skip(1);   // gaps_in_frame_num_value_allowed_flag
    int64_t widthInMbs = int64_t(r.ue()) + 1;
    int64_t heightInMapUnits = int64_t(r.ue()) + 1;
    bool frameMbsOnly = r.bits(1);
    if (!frameMbsOnly) r.skip(1);
    r.skip(1);  // direct_8x8_inference_flag
    int64_t width = widthInMbs * 16;
    // Without frame-only macroblocks a map unit covers two macroblock rows, hence the doubling. A
    // frame-only stream with 120 by 68 units gives 1920x1088.
    int64_t height = heightInMapUnits * 16 * (frameMbsOnly ? 1 : 2);
    if (r.bits(1)) {  // frame cropping
        int64_t left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
        int64_t unitX = 1, unitY = frameMbsOnly ? 1 : 2;
        // Offsets count chroma samples, so 4:2:0 frames crop in steps of 2 by 2: a bottom offset
        // of 4 turns 1088 into 1080. Field-capable streams double the vertical step.
        if (chromaFormat != 0 && !separateColourPlanes) {
            unitX = chromaFormat == 3 ? 1 : 2;
            unitY *= chromaFormat == 1 ? 2 : 1;
        }
        width -= unitX * (left + right);
        height -= unitY * (top + bottom);
    }
    return checkedSize(width, height, r);
}

std::optional<PictureSize> hevcSize(std::span<const uint8_t> unit) {
    RbspBitReader r(rbspOf(unit.subspan(2)));
    r.skip(4);  // sps_video_parameter_set_id
    uint32_t maxSubLayersMinus1 = r.bits(3);
    r.skip(1);
    // profile_tier_level: 88 bits of general profile, 8 bits of general level.
    r.skip(96);
    // The flags of all sub-layers come before the data of the first one, so they are kept until
    // the loop that skips that data.
    std::vector<std::pair<bool, bool>> subLayers;
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        bool profilePresent = r.bits(1);
        bool levelPresent = r.bits(1);
        subLayers.emplace_back(profilePresent, levelPresent);
    }
    // The flag pairs are padded to eight when there are any: with two sub-layers, six pairs (12
    // bits) are skipped.
    if (maxSubLayersMinus1 > 0)
        for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) r.skip(2);
    for (auto [profilePresent, levelPresent] : subLayers) {
        if (profilePresent) r.skip(88);
        if (levelPresent) r.skip(8);
    }
    r.ue();  // sps_seq_parameter_set_id
    uint32_t chromaFormat = r.ue();
    if (chromaFormat > 3) return std::nullopt;
    // The short circuit matters: the bit is present only for chroma format 3, and reading it
    // otherwise would shift every later field.
    bool separateColourPlanes = chromaFormat == 3 && r.bits(1);
    // HEVC codes the size in luma samples, so no block multiplication follows.
    int64_t width = r.ue();
    int64_t height = r.ue();
    if (r.bits(1)) {  // conformance window
        int64_t left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
        int64_t subWidth = 1, subHeight = 1;
        if (!separateColourPlanes && chromaFormat == 1) subWidth = subHeight = 2;
        if (!separateColourPlanes && chromaFormat == 2) subWidth = 2;
        width -= subWidth * (left + right);
        height -= subHeight * (top + bottom);
    }
    return checkedSize(width, height, r);
}

}  // namespace

std::optional<PictureSize> pictureSizeFromSPS(StreamCodec codec, std::span<const uint8_t> unit) {
    // Leaves at least one byte after the header (one byte in H.264, two in HEVC) and keeps the
    // subspan calls within the unit.
    if (unit.size() < (codec == StreamCodec::h264 ? 2u : 3u)) return std::nullopt;
    return codec == StreamCodec::h264 ? h264Size(unit) : hevcSize(unit);
}

}  // namespace velkora
