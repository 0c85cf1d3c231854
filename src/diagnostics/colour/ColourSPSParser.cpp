/*
 * Finds a sequence parameter set in a codec's extradata and reads the colour fields of its VUI.
 * The VUI comes near the end of the set and most fields before it vary in length, so the walkers
 * must consume each one in exact order; one bit too many or too few garbles all that follows.
 * BitReader throws a Failure at the first bad read, and parse turns it into the returned reason,
 * so no half-filled result gets out. firstSPS only selects a set by its header, and its result can
 * be handed to parse.
 */
#include "diagnostics/colour/ColourSPSParser.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "wire/video/AnnexB.h"
#include "wire/video/RbspBitReader.h"

namespace velkora::ColourSPSParser {

namespace {

using Reason = ColourUnparsedReason;

// Thrown by the walkers and their reader and caught in parse, so it does not leave this file.
struct Failure {
    Reason reason;
};

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The shared reader of a parameter set's bits, whose first failure ends the walk with its reason.
class BitReader {
public:
    explicit BitReader(std::string_view payload) : reader_(rbspOf(bytesOf(payload))) {}

    uint32_t bit() { return checked(reader_.bit()); }
    uint32_t bits(int n) { return checked(reader_.bits(n)); }
    void skip(int64_t n) {
        // The shared reader reports a failed skip only through its flag, so a dummy value goes
        // through checked to raise it.
        reader_.skip(n);
        checked(0);
    }
    uint64_t ue() { return checked(reader_.ue()); }
    int64_t se() { return checked(reader_.se()); }
    // Reads a ue(v) that must not be above `bound`.
    uint64_t ueAtMost(uint64_t bound) {
        const uint64_t value = ue();
        // The bound itself is allowed. These limits also keep the loop counts small and the casts
        // to int lossless.
        if (value > bound) throw Failure{Reason::exceedsBound};
        return value;
    }

private:
    template <class T>
    T checked(T value) const {
        // Runs after each read, so the value of a failed read never reaches a walker.
        if (reader_.failed) throw Failure{reader_.truncated ? Reason::truncated : Reason::invalidValue};
        return value;
    }
    RbspBitReader reader_;
};

// The colour fields at the start of vui_parameters, the same in both codecs.
void readVUIColour(BitReader& r, ColourVUI& vui) {
    vui.hasVUI = true;
    if (r.bit()) {
        // An aspect ratio code of 255 is followed by an explicit width and height of 16 bits each.
        if (r.bits(8) == 255) r.skip(32);
    }
    if (r.bit()) r.skip(1);
    vui.videoSignalTypePresent = r.bit();
    // Leaves fullRange and the three codes empty, which means not stated rather than limited or
    // zero.
    if (!vui.videoSignalTypePresent) return;
    r.skip(3);
    vui.fullRange = r.bit() != 0;
    vui.colourDescPresent = r.bit();
    if (!vui.colourDescPresent) return;
    vui.primariesCode = int(r.bits(8));
    vui.transferCode = int(r.bits(8));
    vui.matrixCode = int(r.bits(8));
}

ColourVUI walkH264(std::string_view set) {
    if (set.size() < 2) throw Failure{Reason::truncated};
    // The mask keeps the forbidden bit and the five type bits and ignores the two reference bits,
    // so 0x67 and 0x27 both pass.
    if ((static_cast<unsigned char>(set[0]) & 0x9F) != 0x07) throw Failure{Reason::notAnSPS};
    BitReader r(set.substr(1));
    ColourVUI vui;
    vui.codec = DiagnosticsCodec::h264;
    const uint32_t profile = r.bits(8);
    r.skip(16);
    r.ueAtMost(31);
    // Only these profiles carry the chroma format, bit depth and scaling fields. For the others
    // nothing is read here, and ColourVUI's defaults of 4:2:0 and 8 bits stand.
    constexpr std::array<uint32_t, 13> highProfiles{100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    if (std::find(highProfiles.begin(), highProfiles.end(), profile) != highProfiles.end()) {
        vui.chromaFormatIdc = int(r.ueAtMost(3));
        if (vui.chromaFormatIdc == 3) r.skip(1);
        // The depth is coded as its excess over 8, so 2 means 10 bits. This is the luma depth; the
        // chroma depth after it is read and dropped.
        vui.bitDepth = 8 + int(r.ueAtMost(6));
        r.ueAtMost(6);
        r.skip(1);
        if (r.bit()) {
            const int lists = vui.chromaFormatIdc == 3 ? 12 : 8;
            for (int list = 0; list < lists; ++list) {
                if (!r.bit()) continue;
                const int entries = list < 6 ? 16 : 64;
                int64_t last = 8, next = 8;
                // A next of 0 ends the list's coded deltas early, so reading on would eat into the
                // following field. With last at 8, a first delta of -8 ends the list after one
                // read.
                for (int j = 0; j < entries && next != 0; ++j) {
                    const int64_t delta = r.se();
                    if (delta < -128 || delta > 127) throw Failure{Reason::invalidValue};
                    // The remainder of a negative number is negative in C++, hence the second
                    // step: 8 with a delta of -10 gives -2, then 254.
                    next = ((last + delta) % 256 + 256) % 256;
                    if (next != 0) last = next;
                }
            }
        }
    }
    r.ueAtMost(12);
    const uint64_t pocType = r.ueAtMost(2);
    // Each picture order count type has its own fields; type 2 has none.
    if (pocType == 0) {
        r.ueAtMost(12);
    } else if (pocType == 1) {
        r.skip(1);
        r.se();
        r.se();
        const uint64_t cycle = r.ueAtMost(255);
        for (uint64_t i = 0; i < cycle; ++i) r.se();
    }
    r.ue();
    r.skip(1);
    r.ue();
    r.ue();
    // The extra bit is there only when the frame-only flag is 0.
    if (!r.bit()) r.skip(1);
    r.skip(1);
    if (r.bit()) {
        for (int i = 0; i < 4; ++i) r.ue();
    }
    if (r.bit()) readVUIColour(r, vui);
    return vui;
}

// Picture order distances from the current picture, nearest first on each side. The values matter
// as well as the counts, because a later set predicted from this one sorts its entries by sign.
struct ShortTermSet {
    std::vector<int64_t> negative, positive;
};

// Reads one set, either listed outright or predicted from the set just before it. The first set
// has no predecessor and so no prediction bit; `before` must hold at least `index` sets.
ShortTermSet readShortTermSet(BitReader& r, size_t index, const std::vector<ShortTermSet>& before) {
    ShortTermSet set;
    const bool predicted = index != 0 && r.bit();
    if (predicted) {
        const ShortTermSet& ref = before[index - 1];
        const int sign = int(r.bit());
        // The size is coded less one, so the shift is never 0: sign 1 with a coded 0 gives -1.
        const int64_t deltaRps = (1 - 2 * sign) * int64_t(r.ueAtMost(32767) + 1);
        const size_t count = ref.negative.size() + ref.positive.size();
        std::vector<bool> useDelta(count + 1, true);
        // One turn for each reference entry plus a last one for deltaRps itself. The second bit
        // exists only when the first is 0. Flags are indexed negatives first, then positives from
        // `neg`, with deltaRps at `count`.
        for (size_t j = 0; j <= count; ++j) {
            const bool used = r.bit();
            useDelta[j] = used ? true : r.bit() != 0;
        }
        const size_t neg = ref.negative.size(), pos = ref.positive.size();
        // The negative list: the reference's positive entries from last to first, deltaRps itself, then its
        // negative entries; the positive list the other way round.
        for (size_t k = pos; k-- > 0;) {
            // Shifting may move an entry across zero, and one that lands on zero is dropped. With
            // all flags set, negatives {-1, -3}, positives {2} and a shift of -1 give negatives
            // {-1, -2, -4} and positives {1}.
            const int64_t d = ref.positive[k] + deltaRps;
            if (d < 0 && useDelta[neg + k]) set.negative.push_back(d);
        }
        if (deltaRps < 0 && useDelta[count]) set.negative.push_back(deltaRps);
        for (size_t k = 0; k < neg; ++k) {
            const int64_t d = ref.negative[k] + deltaRps;
            if (d < 0 && useDelta[k]) set.negative.push_back(d);
        }
        for (size_t k = neg; k-- > 0;) {
            const int64_t d = ref.negative[k] + deltaRps;
            if (d > 0 && useDelta[k]) set.positive.push_back(d);
        }
        if (deltaRps > 0 && useDelta[count]) set.positive.push_back(deltaRps);
        for (size_t k = 0; k < pos; ++k) {
            const int64_t d = ref.positive[k] + deltaRps;
            if (d > 0 && useDelta[neg + k]) set.positive.push_back(d);
        }
        // Without this limit, sets predicted from one another could keep growing, and with them
        // the number of flags read for the next.
        if (set.negative.size() > 16 || set.positive.size() > 16) throw Failure{Reason::exceedsBound};
        return set;
    }
    const uint64_t negatives = r.ueAtMost(16), positives = r.ueAtMost(16);
    int64_t previous = 0;
    for (uint64_t i = 0; i < negatives; ++i) {
        // Steps are coded less one and add up: coded 0 then 1 gives -1 then -3. The bit skipped
        // after each says whether the current picture uses the entry.
        previous -= int64_t(r.ueAtMost(32767) + 1);
        set.negative.push_back(previous);
        r.skip(1);
    }
    previous = 0;
    for (uint64_t i = 0; i < positives; ++i) {
        previous += int64_t(r.ueAtMost(32767) + 1);
        set.positive.push_back(previous);
        r.skip(1);
    }
    return set;
}

ColourVUI walkHEVC(std::string_view set) {
    if (set.size() < 3) throw Failure{Reason::truncated};
    const auto b0 = static_cast<unsigned char>(set[0]), b1 = static_cast<unsigned char>(set[1]);
    // The lowest bit is masked off because it is the top bit of the layer id, which the next check
    // joins with five bits of the second byte.
    if ((b0 & 0xFE) != 0x42) throw Failure{Reason::notAnSPS};
    if (((b0 & 1) << 5 | (b1 >> 3)) != 0) throw Failure{Reason::unsupportedLayer};
    if ((b1 & 0x07) == 0) throw Failure{Reason::invalidValue};
    BitReader r(set.substr(2));
    ColourVUI vui;
    vui.codec = DiagnosticsCodec::hevc;
    r.skip(4);
    const uint32_t subLayers = r.bits(3);
    if (subLayers > 6) throw Failure{Reason::invalidValue};
    r.skip(1);
    r.skip(96);
    if (subLayers > 0) {
        // The presence flags of all sub-layers come before the data of the first, so they have to
        // be kept until the second loop.
        std::vector<std::pair<bool, bool>> present(subLayers);
        for (auto& [profile, level] : present) {
            profile = r.bit();
            level = r.bit();
        }
        // The flag pairs are padded to eight whenever there is a sub-layer: with 2 of them, six
        // more pairs, or 12 bits, are skipped.
        for (uint32_t i = subLayers; i < 8; ++i) r.skip(2);
        for (const auto& [profile, level] : present) {
            if (profile) r.skip(88);
            if (level) r.skip(8);
        }
    }
    r.ueAtMost(15);
    vui.chromaFormatIdc = int(r.ueAtMost(3));
    if (vui.chromaFormatIdc == 3) r.skip(1);
    r.ue();
    r.ue();
    if (r.bit()) {
        for (int i = 0; i < 4; ++i) r.ue();
    }
    vui.bitDepth = 8 + int(r.ueAtMost(8));
    r.ueAtMost(8);
    // Kept because it sets the width of the long-term entries further down.
    const uint64_t pocLsbBits = r.ueAtMost(12) + 4;
    const bool ordering = r.bit();
    // With the flag clear, one entry stands for all sub-layers, so the loop starts at the last
    // index and runs once.
    for (uint32_t i = ordering ? 0 : subLayers; i <= subLayers; ++i) {
        r.ue();
        r.ue();
        r.ue();
    }
    for (int i = 0; i < 6; ++i) r.ue();
    // The second bit is present only if the first is 1, and the short circuit keeps it unread
    // otherwise.
    if (r.bit() && r.bit()) {
        for (int sizeId = 0; sizeId < 4; ++sizeId) {
            // The largest size has only matrices 0 and 3, hence the step of 3.
            for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
                if (!r.bit()) {
                    r.ue();
                    continue;
                }
                const int coefficients = sizeId == 0 ? 16 : 64;
                // The two larger sizes code a separate DC value before their 64 coefficients.
                if (sizeId > 1) r.se();
                for (int i = 0; i < coefficients; ++i) {
                    const int64_t delta = r.se();
                    if (delta < -255 || delta > 255) throw Failure{Reason::invalidValue};
                }
            }
        }
    }
    r.skip(2);
    if (r.bit()) {
        r.skip(8);
        r.ue();
        r.ue();
        r.skip(1);
    }
    const uint64_t shortTermSets = r.ueAtMost(64);
    std::vector<ShortTermSet> sets;
    // During each call `sets` holds exactly the i sets read so far, which is what prediction from
    // index - 1 relies on.
    for (uint64_t i = 0; i < shortTermSets; ++i) sets.push_back(readShortTermSet(r, size_t(i), sets));
    if (r.bit()) {
        const uint64_t longTerm = r.ueAtMost(32);
        // Each entry is an order count of pocLsbBits and one usage bit: a coded 4 above makes 8
        // bits, so 9 are skipped.
        for (uint64_t i = 0; i < longTerm; ++i) r.skip(int64_t(pocLsbBits) + 1);
    }
    r.skip(2);
    if (r.bit()) readVUIColour(r, vui);
    return vui;
}

bool isSPSHeader(unsigned char first, DiagnosticsCodec codec) {
    return codec == DiagnosticsCodec::h264 ? (first & 0x1F) == 7 : (first & 0x7E) == 0x42;
}

// The caller must have checked that at + width lies within the bytes. The cast to unsigned char
// stops a byte of 0x80 or more from spreading its sign over the higher bits.
uint32_t bigEndian(std::string_view bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The parameter sets of a configuration record or an Annex B run, at most 8.
std::vector<std::string_view> parameterSets(std::string_view data, DiagnosticsCodec codec) {
    std::vector<std::string_view> sets;
    // The explicit lengths are needed because the literals start with a zero byte, which would
    // otherwise end them at once.
    const bool annexB = data.substr(0, 3) == std::string_view("\0\0\1", 3) || data.substr(0, 4) == std::string_view("\0\0\0\1", 4);
    if (annexB) {
        for (const auto unit : splitAnnexBUnits(bytesOf(data)).units) {
            // The limit counts units of whatever type, before firstSPS looks at their headers.
            if (sets.size() == kMaxParameterSets) break;
            sets.emplace_back(reinterpret_cast<const char*>(unit.data()), unit.size());
        }
        return sets;
    }
    if (data.empty() || data[0] != 1) return sets;
    // A length-prefixed list: avcC has its SPS count at byte 5; hvcC its arrays from byte 23.
    const auto takeSet = [&](size_t& at) -> bool {
        // A length or body running past the end stops the list, but the sets already taken are
        // kept.
        if (at + 2 > data.size()) return false;
        const size_t length = bigEndian(data, at, 2);
        at += 2;
        if (at + length > data.size()) return false;
        sets.push_back(data.substr(at, length));
        at += length;
        return true;
    };
    if (codec == DiagnosticsCodec::h264) {
        if (data.size() < 6) return sets;
        size_t at = 6;
        // The count is in the low five bits only.
        const int count = static_cast<unsigned char>(data[5]) & 0x1F;
        for (int i = 0; i < count && sets.size() < kMaxParameterSets; ++i)
            if (!takeSet(at)) break;
        return sets;
    }
    if (data.size() < 23) return sets;
    size_t at = 23;
    const int arrays = static_cast<unsigned char>(data[22]);
    for (int a = 0; a < arrays && sets.size() < kMaxParameterSets; ++a) {
        // An array starts with a type byte and a two-byte count. The type is not looked at, so
        // sets of other kinds are collected too and left for firstSPS to pass over.
        if (at + 3 > data.size()) break;
        const size_t count = bigEndian(data, at + 1, 2);
        at += 3;
        for (size_t i = 0; i < count && sets.size() < kMaxParameterSets; ++i)
            if (!takeSet(at)) return sets;
    }
    return sets;
}

}  // namespace

std::variant<ColourVUI, ColourUnparsedReason> parse(std::string_view set, DiagnosticsCodec codec) {
    if (codec != DiagnosticsCodec::h264 && codec != DiagnosticsCodec::hevc) return Reason::unsupportedCodec;
    if (set.empty()) return Reason::empty;
    if (set.size() > kMaxParameterSetBytes) return Reason::tooLarge;
    // One leading start code is dropped, after the size limit has counted it. Input that is
    // nothing but a start code therefore ends as truncated, not empty.
    if (set.size() >= 4 && set.substr(0, 4) == std::string_view("\0\0\0\1", 4)) set.remove_prefix(4);
    else if (set.size() >= 3 && set.substr(0, 3) == std::string_view("\0\0\1", 3)) set.remove_prefix(3);
    try {
        return codec == DiagnosticsCodec::h264 ? walkH264(set) : walkHEVC(set);
    } catch (const Failure& failure) {
        return failure.reason;
    }
}

std::optional<std::pair<std::string_view, DiagnosticsCodec>> firstSPS(std::string_view extradata, DiagnosticsCodec codec) {
    if (codec != DiagnosticsCodec::h264 && codec != DiagnosticsCodec::hevc) return std::nullopt;
    const auto sets = parameterSets(extradata, codec);
    // An empty or oversized first set gives up on the whole extradata, whereas a later one is
    // merely passed over in the loop.
    if (sets.empty() || sets[0].empty() || sets[0].size() > kMaxParameterSetBytes) return std::nullopt;
    for (const auto set : sets) {
        if (set.empty() || set.size() > kMaxParameterSetBytes) continue;
        // Checks the first header byte only, so a set returned here can still fail in parse. Sets
        // from a configuration record are views into `extradata`, whose bytes must outlive them.
        if (isSPSHeader(static_cast<unsigned char>(set[0]), codec)) return std::pair{set, codec};
    }
    return std::nullopt;
}

}  // namespace velkora::ColourSPSParser
