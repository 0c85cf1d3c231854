/*
 * Converts between bytes and base64 text, three bytes to four characters at a time through a
 * 24-bit value. Both directions size their output first and then write by position, with the last,
 * possibly short group handled apart. Decoding looks characters up in a table built at compile
 * time from the encoding alphabet, so the two can't disagree.
 */
#include "foundation/text/Base64.h"

#include <array>

namespace velkora {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Alphabet values end at 63, so the top bit marks a bad character, and one test on four values
// ORed together finds it.
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> makeDecodeTable() {
    std::array<uint8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = makeDecodeTable();
}  // namespace

void appendBase64(std::string& out, std::span<const uint8_t> bytes) {
    size_t o = out.size();
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Text already in
    // `out` stays in front.
    out.resize(o + (bytes.size() + 2) / 3 * 4);
    char* p = out.data();
    const uint8_t* in = bytes.data();
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        p[o] = kAlphabet[v >> 18];
        p[o + 1] = kAlphabet[(v >> 12) & 63];
        p[o + 2] = kAlphabet[(v >> 6) & 63];
        p[o + 3] = kAlphabet[v & 63];
        o += 4;
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: the single byte 0x4D gives 19 and 16, "TQ", then "==".
        uint32_t v = uint32_t(in[i]) << 16;
        if (rest == 2) v |= uint32_t(in[i + 1]) << 8;
        p[o] = kAlphabet[v >> 18];
        p[o + 1] = kAlphabet[(v >> 12) & 63];
        p[o + 2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        p[o + 3] = '=';
    }
}

std::string base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    appendBase64(out, bytes);
    return out;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    // A non-empty text has at least four characters here, so looking at the last two stays in
    // bounds.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<uint8_t> out(text.size() / 4 * 3 - padding);
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    const size_t groups = text.size() / 4;
    uint8_t* o = out.data();
    // Every group but the last decodes to three bytes.
    for (size_t g = 0; g + 1 < groups; ++g, in += 4) {
        const uint8_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
        if ((a | b | c | d) & 0x80) return std::nullopt;  // only kInvalid has the top bit
        const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | d;
        o[0] = uint8_t(v >> 16);
        o[1] = uint8_t(v >> 8);
        o[2] = uint8_t(v);
        o += 3;
    }
    if (groups > 0) {
        // Only the counted padding is replaced by zero; an "=" anywhere else looks up as kInvalid
        // and is refused. "TWE=" has padding 1 and values 19, 22, 4, 0, so v is 0x4D6100 and the
        // two bytes 4D 61 are written.
        const uint8_t a = kDecode[in[0]], b = kDecode[in[1]];
        const uint8_t c = padding == 2 ? 0 : kDecode[in[2]];
        const uint8_t d = padding >= 1 ? 0 : kDecode[in[3]];
        if ((a | b | c | d) & 0x80) return std::nullopt;
        const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | d;
        o[0] = uint8_t(v >> 16);
        if (padding < 2) o[1] = uint8_t(v >> 8);
        if (padding < 1) o[2] = uint8_t(v);
    }
    return out;
}

}  // namespace velkora
