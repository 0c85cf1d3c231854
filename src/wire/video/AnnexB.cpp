#include "wire/video/AnnexB.h"

namespace velkora {

namespace {

bool startCodeAt(std::span<const uint8_t> bytes, size_t i) {
    return i + 3 <= bytes.size() && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1;
}

// Where the unit that starts at `begin` ends: before its trailing zeros.
size_t unitEnd(std::span<const uint8_t> bytes, size_t begin, size_t next) {
    size_t end = next;
    while (end > begin && bytes[end - 1] == 0) --end;
    return end;
}

}  // namespace

AnnexBUnits splitAnnexBUnits(std::span<const uint8_t> bytes) {
    AnnexBUnits result;
    size_t at = 0;
    while (at < bytes.size() && !startCodeAt(bytes, at)) ++at;
    if (at >= bytes.size()) return result;
    if (const size_t end = unitEnd(bytes, 0, at); end > 0) result.prefix = bytes.subspan(0, end);
    while (at < bytes.size()) {
        const size_t begin = at + 3;
        size_t next = begin;
        while (next < bytes.size() && !startCodeAt(bytes, next)) ++next;
        if (const size_t end = unitEnd(bytes, begin, next); end > begin) result.units.push_back(bytes.subspan(begin, end - begin));
        at = next;
    }
    return result;
}

int nalUnitType(StreamCodec codec, uint8_t firstByte) {
    return codec == StreamCodec::h264 ? (firstByte & 0x1F) : ((firstByte >> 1) & 0x3F);
}

NalUnitRole nalUnitRole(StreamCodec codec, uint8_t firstByte) {
    const int type = nalUnitType(codec, firstByte);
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
