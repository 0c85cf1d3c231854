/*
 * Turns arbitrary text into one log line's worth of bytes. A single pass copies printable ASCII
 * directly and turns each other character or bad byte into a unit, an escape or the valid
 * character itself. A unit is appended whole or not at all, so a cut never splits one.
 */
#include "foundation/loglines/LogText.h"

#include <cstdint>
#include <span>

#include "foundation/text/HexText.h"
#include "foundation/text/Utf8Text.h"

namespace velkora::logging {

namespace {

// The embeddings, overrides and isolates that reorder the text around them when it is shown.
bool isBidiControl(uint32_t code) { return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069); }

// A backslash, "u" and four hexadecimal digits: the code points escaped are all below U+10000.
void appendCodeEscape(std::string& out, uint32_t code) {
    const uint8_t bytes[2] = {uint8_t(code >> 8), uint8_t(code)};
    out += "\\u" + hexEncode(bytes);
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
            // Stopping here leaves `at` short of the end, which is how the code after the loop
            // knows of the cut.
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
            // ASCII was dealt with above, so a decoded code up to 0x9F is a C1 control. A bad byte
            // is taken alone and decoding resumes at the next one.
            const auto point = utf8CodePointAt(text, at);
            const uint32_t code = point ? uint32_t(point->code) : 0;
            taken = point ? point->length : 1;
            if (!point) {
                unit = "\\x" + hexEncode(std::span<const uint8_t>(&byte, 1));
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
