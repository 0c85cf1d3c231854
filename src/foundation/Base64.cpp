/*
 * Converts between bytes and padded Base64 text by regrouping 8-bit and 6-bit units. Both
 * directions rest on one alphabet, from which the decode table is computed at compile time.
 * Decoding is strict: line breaks, spaces and other foreign characters make it return none, while
 * empty text gives an empty result.
 */
#include "foundation/Base64.h"

#include <array>

namespace velkora {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Cannot clash with a decoded value, as those end at 63.
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> makeDecodeTable() {
    std::array<uint8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = makeDecodeTable();
}  // namespace

std::string base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups of three bytes: 4 bytes give 8 characters.
    out.resize((bytes.size() + 2) / 3 * 4);
    size_t o = 0, i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    // One leftover byte gives two characters and "==", two give three and "=".
    if (rest > 0) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (rest == 2) v |= uint32_t(bytes[i + 1]) << 8;
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    // Padding is recognised only at the end; an "=" within the body is invalid.
    const size_t body = text.size() - padding;
    uint32_t accumulator = 0;
    int bits = 0;
    for (size_t i = 0; i < body; ++i) {
        uint8_t v = kDecode[static_cast<uint8_t>(text[i])];
        if (v == kInvalid) return std::nullopt;
        accumulator = (accumulator << 6) | v;
        bits += 6;
        // For "TWE=", three characters carry 18 bits: two bytes come out and 2 bits stay behind.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(accumulator >> bits));
            accumulator &= (1u << bits) - 1;
        }
    }
    // One character short of a byte cannot come from any input.
    if (body % 4 == 1) return std::nullopt;
    return out;
}

}  // namespace velkora
