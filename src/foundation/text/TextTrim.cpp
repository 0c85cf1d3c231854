/*
 * Trims by moving two offsets inward over whole code points, first from the front and then from
 * the back. The view returned points into the caller's text, so it's valid only as long as that
 * text is.
 */
#include "foundation/text/TextTrim.h"

#include "foundation/text/Utf8Text.h"

namespace velkora {

namespace {

bool isSpaceSeparator(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool inSet(char32_t c, TrimSet set) {
    if (c == '\t' || isSpaceSeparator(c)) return true;
    if (set == TrimSet::spacesAndTab) return false;
    return c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string_view trimmedView(std::string_view text, TrimSet set) {
    // Bytes that are not well-formed UTF-8 are never trimmed, nor is anything beyond them.
    size_t begin = 0;
    while (begin < text.size()) {
        const auto point = utf8CodePointAt(text, begin);
        if (!point || !inSet(point->code, set)) break;
        begin += point->length;
    }
    size_t end = text.size();
    // Text made only of trimmed characters has `begin` at its end already, so this loop is skipped
    // and the view is empty. The start is compared with `begin` so that the end never crosses it.
    while (end > begin) {
        const auto point = utf8CodePointBefore(text, end);
        if (!point || point->start < begin || !inSet(point->code, set)) break;
        end = point->start;
    }
    return text.substr(begin, end - begin);
}

std::string trimmed(std::string_view text, TrimSet set) { return std::string(trimmedView(text, set)); }

}  // namespace velkora
