/*
 * Trims by moving a begin and an end offset inwards, one whole code point at a time, and copies
 * what lies between. Bytes that can't be decoded stop the trimming on their side and stay in the
 * result.
 */
#include "shell/UnicodeTrim.h"

#include <cstdint>
#include <optional>

namespace velkora {

namespace {

struct Decoded {
    char32_t code;
    size_t length;
};

// The code point at `at`, or none for bytes that are not well-formed UTF-8 (never trimmed).
std::optional<Decoded> decodeAt(std::string_view text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    if (lead < 0x80) return Decoded{lead, 1};
    size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return std::nullopt;
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // For E3 80 80 the lead gives 3, and two further shifts by 6 make 0x3000.
    char32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    return Decoded{code, length};
}

// Where the code point ending just before `end` starts, or none.
std::optional<size_t> startBefore(std::string_view text, size_t end) {
    size_t at = end;
    for (int i = 0; i < 4 && at > 0; ++i) {
        --at;
        // Continuation bytes (10xxxxxx) are stepped over; four steps cover the longest sequence.
        if ((static_cast<uint8_t>(text[at]) & 0xC0) != 0x80) return at;
    }
    return std::nullopt;
}

bool isSpaceSeparator(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool inSet(char32_t c, TrimSet set) {
    if (c == '\t' || isSpaceSeparator(c)) return true;
    if (set == TrimSet::spacesAndTab) return false;
    return c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string trimmed(std::string_view text, TrimSet set) {
    size_t begin = 0;
    while (begin < text.size()) {
        auto d = decodeAt(text, begin);
        if (!d || !inSet(d->code, set)) break;
        begin += d->length;
    }
    size_t end = text.size();
    while (end > begin) {
        auto start = startBefore(text, end);
        if (!start || *start < begin) break;
        auto d = decodeAt(text, *start);
        // The code point must end exactly at `end`. For a space followed by a stray 0x80, the step
        // back lands on the space, whose length of 1 falls short, so both bytes stay.
        if (!d || *start + d->length != end || !inSet(d->code, set)) break;
        end = *start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace velkora
