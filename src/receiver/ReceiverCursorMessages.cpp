/*
 * Checks pointer messages field by field and passes on those that hold up. handleCursor() filters
 * by a rising sequence number kept per connection and counts what it accepts; handleCursorImage()
 * reads the PNG header without decoding the picture. A message is judged in full before any state
 * changes or an effect runs.
 */
#include "receiver/ReceiverCursorMessages.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "foundation/Base64.h"

namespace velkora {
namespace {

// A whole number in the unsigned 64-bit range; anything else is none.
std::optional<uint64_t> sequenceNumber(const nlohmann::json& value) {
    // nlohmann also answers true to is_number_integer() for unsigned values, so this test comes
    // first; otherwise 2^63 and above would turn negative and be refused.
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) {
        const int64_t signedValue = value.get<int64_t>();
        if (signedValue < 0) return std::nullopt;
        return uint64_t(signedValue);
    }
    // A whole float counts: 5.0 gives 5, while 5.5 and -1.0 give none.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^64 itself is out of range.
        if (!std::isfinite(number) || number < 0 || number != std::floor(number) || number >= 18446744073709551616.0)
            return std::nullopt;
        return uint64_t(number);
    }
    return std::nullopt;
}

// "x" / "y": 0 when absent or not a number; none when a number that is not finite.
std::optional<double> coordinate(const nlohmann::json& message, const char* key) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_number()) return 0.0;
    const double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> number(const nlohmann::json& message, const char* key) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// The width and height a PNG declares in its header; none when the bytes do not start like a PNG.
std::optional<std::pair<uint32_t, uint32_t>> pngSize(const std::vector<uint8_t>& bytes) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes reach exactly to the end of the height: 8 of signature, 4 of chunk length, 4 of
    // chunk type, then two 4-byte numbers at 16 and 20.
    if (bytes.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) return std::nullopt;
    if (bytes[12] != 'I' || bytes[13] != 'H' || bytes[14] != 'D' || bytes[15] != 'R') return std::nullopt;
    auto word = [&](size_t at) {
        // Big-endian: the bytes 0, 0, 1, 0 give 256.
        return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
    };
    return std::pair{word(16), word(20)};
}

}  // namespace

void ReceiverCursorMessages::handleCursor(const nlohmann::json& message) {
    if (!message.is_object()) return;
    std::optional<uint64_t> sequence;
    if (auto it = message.find("s"); it != message.end()) {
        if (!it->is_number()) {
            // Not a number: the message is not checked against the sequence.
        } else if (!(sequence = sequenceNumber(*it))) {
            // A number that is no valid sequence, such as -1 or 2.5, drops the message, whereas a
            // missing or non-numeric one lets it through unordered.
            return;
        }
    }
    const auto x = coordinate(message, "x"), y = coordinate(message, "y");
    if (!x || !y) return;
    if (sequence) {
        // Checked after the coordinates, so a malformed message does not use up its number. After
        // 7, both 7 and 6 are dropped; 0 never passes, being the starting value.
        if (lastCursorSeq_ >= *sequence) return;
        lastCursorSeq_ = *sequence;
    }
    auto visibleIt = message.find("v");
    // Only the integer 1 means visible; true, 1.0 or a missing key mean hidden.
    const bool visible = visibleIt != message.end() && visibleIt->is_number_integer() && visibleIt->get<int64_t>() == 1;
    ++cursorUpdates_;
    if (effects_.cursor) effects_.cursor(*x, *y, visible);
}

void ReceiverCursorMessages::handleCursorImage(const nlohmann::json& message) {
    if (!message.is_object()) return;
    auto pngIt = message.find("png");
    if (pngIt == message.end() || !pngIt->is_string()) return;
    const auto& text = pngIt->get_ref<const std::string&>();
    // The cap on the text comes before decoding, which bounds the decoded picture to about 393216
    // bytes.
    if (text.size() > kMaxImageBase64Bytes) return;
    auto bytes = base64Decode(text);
    if (!bytes) return;
    auto size = pngSize(*bytes);
    if (!size || size->first == 0 || size->second == 0 || size->first > kMaxImageSide || size->second > kMaxImageSide) return;
    const auto nw = number(message, "nw"), nh = number(message, "nh");
    if (!nw || !nh || !std::isfinite(*nw) || !std::isfinite(*nh)) return;
    ReceiverCursorImage image;
    image.png = std::move(*bytes);
    // A missing anchor falls back to 0, but nw and nh have no default: without them the image is
    // dropped.
    image.anchorX = number(message, "ax").value_or(0);
    image.anchorY = number(message, "ay").value_or(0);
    if (!std::isfinite(image.anchorX) || !std::isfinite(image.anchorY)) return;
    image.normalizedWidth = *nw;
    image.normalizedHeight = *nh;
    if (effects_.image) effects_.image(std::move(image));
}

}  // namespace velkora
