/*
 * Turns the sender's cursor JSON into calls on effects_, checking each field and dropping
 * malformed messages. handleCursor() takes position, visibility and pane scale,
 * handleCursorImage() the picture and its size in points. The two meet in publishPaneSize(), which
 * multiplies the scale from one by the size from the other, so either message may come first.
 */
#include "receiver/window/ReceiverCursorMessages.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"

namespace velkora {
namespace {

// A whole number in the unsigned 64-bit range; anything else is none.
std::optional<uint64_t> sequenceNumber(const nlohmann::json& value) {
    // Has to come before the integer test, which unsigned values pass too: read as signed, a
    // number above 2^63 - 1 would turn negative and be refused.
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) {
        const int64_t signedValue = value.get<int64_t>();
        if (signedValue < 0) return std::nullopt;
        return uint64_t(signedValue);
    }
    if (value.is_number_float()) {
        // A whole float such as 5.0 counts as 5, while 5.5 gives none.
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

// Unlike coordinate(), an absent key gives none, and finiteness is left to the caller.
std::optional<double> number(const nlohmann::json& message, const char* key) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// The width and height a PNG declares in its header; none when the bytes do not start like a PNG.
std::optional<std::pair<uint32_t, uint32_t>> pngSize(const std::vector<uint8_t>& bytes) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type,
    // then width at 16 and height at 20.
    if (bytes.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) return std::nullopt;
    if (bytes[12] != 'I' || bytes[13] != 'H' || bytes[14] != 'D' || bytes[15] != 'R') return std::nullopt;
    auto word = [&](size_t at) {
        // Big-endian: the bytes 0, 0, 1, 0 give 256.
        return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
    };
    return std::pair{word(16), word(20)};
}

std::optional<double> finite(const nlohmann::json& message, const char* key) {
    auto value = number(message, key);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Where a hidden pointer is instead: on another display ("display", with the point where control comes
// back) or in a workspace pane ("pane", the pane cut to the picture). None for anything else.
std::optional<CursorLocatorTarget> locatorTarget(const nlohmann::json& message) {
    auto why = message.find("why");
    if (why == message.end() || !why->is_string()) return std::nullopt;
    const auto& reason = why->get_ref<const std::string&>();
    if (reason != "display" && reason != "pane") return std::nullopt;
    const auto x = finite(message, "x"), y = finite(message, "y");
    if (!x || !y) return std::nullopt;
    CursorLocatorTarget target;
    // The point may lie outside the picture, so it is bounded to 64 picture sizes either way and
    // not to 0...1.
    target.point = {std::clamp(*x, -64.0, 64.0), std::clamp(*y, -64.0, 64.0)};
    if (reason == "display") {
        const auto rx = finite(message, "rx"), ry = finite(message, "ry");
        // The resume point is optional: without both values the target still stands.
        if (rx && ry) target.resume = NormalizedPoint{std::clamp(*rx, 0.0, 1.0), std::clamp(*ry, 0.0, 1.0)};
        return target;
    }
    const auto px = finite(message, "px"), py = finite(message, "py"), pw = finite(message, "pw"), ph = finite(message, "ph");
    if (!px || !py || !pw || !ph) return std::nullopt;
    // The pane as a rectangle of positive size, cut to the unit square.
    const double left = std::max(std::min(*px, *px + *pw), 0.0), right = std::min(std::max(*px, *px + *pw), 1.0);
    // A negative height is allowed: py 0.9 with ph -0.4 spans 0.5 to 0.9, and with ph 0.4 it is
    // cut to 0.9 to 1.
    const double top = std::max(std::min(*py, *py + *ph), 0.0), bottom = std::min(std::max(*py, *py + *ph), 1.0);
    // A pane wholly outside ends up reversed, for instance px 1.2 with pw 0.3 gives left 1.2 and
    // right 1, and is refused.
    if (!(right - left > 0) || !(bottom - top > 0)) return std::nullopt;
    target.pane = NormalizedRect{left, top, right - left, bottom - top};
    return target;
}

}  // namespace

void ReceiverCursorMessages::handleCursor(const nlohmann::json& message) {
    if (!message.is_object()) return;
    std::optional<uint64_t> sequence;
    if (auto it = message.find("s"); it != message.end()) {
        if (!it->is_number()) {
            // Not a number: the message is not checked against the sequence.
        } else if (!(sequence = sequenceNumber(*it))) {
            return;
        }
    }
    const auto x = coordinate(message, "x"), y = coordinate(message, "y");
    if (!x || !y) return;
    // The number is taken only after the coordinates passed, so a malformed message does not use
    // it up. After 7, another 7 or a 6 is dropped and 9 is accepted; gaps are fine.
    if (sequence) {
        if (lastCursorSeq_ >= *sequence) return;
        lastCursorSeq_ = *sequence;
    }
    auto visibleIt = message.find("v");
    // Only the integer 1 means visible; true or 1.0 does not.
    const bool visible = visibleIt != message.end() && visibleIt->is_number_integer() && visibleIt->get<int64_t>() == 1;
    if (visible) {
        const auto kx = number(message, "kx"), ky = number(message, "ky");
        // Only a scale strictly between 0 and 1 on both axes counts as a pane; any other visible
        // message clears it. Hidden messages leave the last scale alone.
        if (kx && ky && *kx > 0 && *kx < 1 && *ky > 0 && *ky < 1) {
            auto r = message.find("r");
            int64_t degrees = r != message.end() && r->is_number_integer() ? r->get<int64_t>() % 360 : 0;
            // The remainder keeps its sign, so -90 becomes 270; 450 has already become 90.
            if (degrees < 0) degrees += 360;
            paneScale_ = PaneScale{*kx, *ky, int(degrees)};
        } else {
            paneScale_.reset();
        }
        publishPaneSize();
    }
    ++cursorUpdates_;
    const auto target = visible ? std::nullopt : locatorTarget(message);
    if (effects_.cursor) effects_.cursor(*x, *y, visible);
    // Called for every accepted message: a visible pointer passes none, which clears an earlier
    // target.
    if (effects_.offDisplay) effects_.offDisplay(target);
}

void ReceiverCursorMessages::publishPaneSize() {
    std::optional<CursorPaneSize> next;
    // With kx 0.5 and a cursor 24 points wide the result is 12. If either half is missing the size
    // is none, and that too is published once.
    if (paneScale_ && pointSize_)
        next = CursorPaneSize{paneScale_->kx * pointSize_->first, paneScale_->ky * pointSize_->second, paneScale_->rotation};
    if (next == publishedPaneSize_) return;
    publishedPaneSize_ = next;
    if (effects_.paneSize) effects_.paneSize(next);
}

void ReceiverCursorMessages::handleCursorImage(const nlohmann::json& message) {
    if (!message.is_object()) return;
    auto pngIt = message.find("png");
    if (pngIt == message.end() || !pngIt->is_string()) return;
    const auto& text = pngIt->get_ref<const std::string&>();
    // Checked before decoding, so an oversized text costs no decoding or memory.
    if (text.size() > kMaxImageBase64Bytes) return;
    auto bytes = base64Decode(text);
    if (!bytes) return;
    auto size = pngSize(*bytes);
    if (!size || size->first == 0 || size->second == 0 || size->first > kMaxImageSide || size->second > kMaxImageSide) return;
    const auto nw = number(message, "nw"), nh = number(message, "nh");
    if (!nw || !nh || !std::isfinite(*nw) || !std::isfinite(*nh)) return;
    ReceiverCursorImage image;
    image.png = std::move(*bytes);
    image.anchorX = number(message, "ax").value_or(0);
    image.anchorY = number(message, "ay").value_or(0);
    if (!std::isfinite(image.anchorX) || !std::isfinite(image.anchorY)) return;
    image.normalizedWidth = *nw;
    image.normalizedHeight = *nh;
    const auto pw = number(message, "pw"), ph = number(message, "ph");
    // An unusable size in points does not reject the image; it only withdraws the pane size until
    // a later image brings one.
    if (pw && ph && *pw > 0 && *pw < 1024 && *ph > 0 && *ph < 1024) pointSize_ = std::pair{*pw, *ph};
    else pointSize_.reset();
    publishPaneSize();
    if (effects_.image) effects_.image(std::move(image));
}

}  // namespace velkora
