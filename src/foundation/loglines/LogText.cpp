#include "foundation/loglines/LogText.h"

#include <cstdint>

namespace velkora::logging {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence that starts at `at` and its code point; 0 when the byte there
// starts none (a stray continuation byte, an overlong form, a surrogate, a value past U+10FFFF or a
// sequence cut short).
size_t sequenceAt(std::string_view text, size_t at, uint32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1Fu, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0Fu, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07u, minimum = 0x10000;
    else return 0;
    if (text.size() - at < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// The embeddings, overrides and isolates that reorder the text around them when it is shown.
bool isBidiControl(uint32_t code) { return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069); }

void appendCodeEscape(std::string& out, uint32_t code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
}

}  // namespace

std::string escapedLogText(std::string_view text, size_t maxBytes) {
    std::string out;
    out.reserve(text.size() < maxBytes ? text.size() : maxBytes);
    std::string unit;
    size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {  // most of every line
            if (out.size() + 1 > maxBytes) break;
            out.push_back(char(byte));
            ++at;
            continue;
        }
        size_t taken = 1;
        unit.clear();
        if (byte == '\\') unit = "\\\\";
        else if (byte == '\n') unit = "\\n";
        else if (byte == '\r') unit = "\\r";
        else if (byte == '\t') unit = "\\t";
        else if (byte < 0x20 || byte == 0x7F) appendCodeEscape(unit, byte);
        else {
            uint32_t code = 0;
            taken = sequenceAt(text, at, code);
            if (taken == 0) {
                taken = 1;
                unit = "\\x";
                unit.push_back(kHex[byte >> 4]);
                unit.push_back(kHex[byte & 0xF]);
            } else if (code <= 0x9F || code == 0x2028 || code == 0x2029 || isBidiControl(code)) {
                appendCodeEscape(unit, code);
            } else {
                unit.assign(text.substr(at, taken));
            }
        }
        if (out.size() + unit.size() > maxBytes) break;
        out += unit;
        at += taken;
    }
    if (at < text.size()) out += kCutMarker;
    return out;
}

}  // namespace velkora::logging
