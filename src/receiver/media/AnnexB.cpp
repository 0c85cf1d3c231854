/*
 * Cuts a payload at its start codes into views that copy nothing, so the payload must outlive
 * them, and sorts units by the type in their first header byte.
 */
#include "receiver/media/AnnexB.h"

namespace velkora {

AnnexBUnits splitAnnexBUnits(std::span<const uint8_t> bytes) {
    AnnexBUnits result;
    const size_t n = bytes.size();
    if (n < 4) return result;
    std::vector<size_t> starts;  // positions of start codes
    // For 41 00 00 00 01 67 42 the one start is 1: the prefix is 41 and the unit is 67 42.
    for (size_t i = 0; i + 4 <= n;) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1) {
            starts.push_back(i);
            i += 4;
        } else {
            ++i;
        }
    }
    if (starts.empty()) return result;
    if (starts.front() > 0) result.prefix = bytes.subspan(0, starts.front());
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t begin = starts[k] + 4;
        size_t end = k + 1 < starts.size() ? starts[k + 1] : n;
        // Two start codes in a row, or one at the very end, enclose nothing and add no unit.
        if (end > begin) result.units.push_back(bytes.subspan(begin, end - begin));
    }
    return result;
}

int nalUnitType(StreamCodec codec, uint8_t firstByte) {
    // H.264 0x67 gives 7 and HEVC 0x42 gives 33, both a sequence parameter set.
    return codec == StreamCodec::h264 ? (firstByte & 0x1F) : ((firstByte >> 1) & 0x3F);
}

NalUnitRole nalUnitRole(StreamCodec codec, uint8_t firstByte) {
    int type = nalUnitType(codec, firstByte);
    if (codec == StreamCodec::h264) {
        switch (type) {
            case 6: return NalUnitRole::dropped;
            case 7: return NalUnitRole::sps;
            case 8: return NalUnitRole::pps;
            default: return NalUnitRole::sample;
        }
    }
    switch (type) {
        case 32: return NalUnitRole::vps;
        case 33: return NalUnitRole::sps;
        case 34: return NalUnitRole::pps;
        case 39:
        case 40: return NalUnitRole::dropped;
        default: return NalUnitRole::sample;
    }
}

}  // namespace velkora
