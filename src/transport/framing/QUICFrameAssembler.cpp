/*
 * Collects stream bytes in one buffer and cuts out every frame that is complete, leaving an
 * unfinished tail for the next append. Both bounds are applied as early as possible: the buffer
 * bound before bytes are stored, the payload bound once a frame's length can be read.
 */
#include "transport/framing/QUICFrameAssembler.h"

#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {

std::string QUICFrameAssembler::Failure::text() const {
    switch (kind) {
        case Kind::frameTooLarge:
            return "frameTooLarge(declared: " + std::to_string(declared) + ", limit: " + std::to_string(limit) + ")";
        case Kind::emptyFrame: return "emptyFrame";
        case Kind::bufferOverflow: return "bufferOverflow";
    }
    return "emptyFrame";
}

QUICFrameAssembler::QUICFrameAssembler(int64_t maxPayloadBytes, int64_t maxBufferedBytes)
    : maxPayloadBytes_(maxPayloadBytes), maxBufferedBytes_(maxBufferedBytes) {}

Result<QUICFrameAssembler::Payloads, QUICFrameAssembler::Failure> QUICFrameAssembler::append(
    std::span<const uint8_t> bytes) {
    // Subtracting from the bound instead of adding the two sizes keeps the sum from overflowing.
    // With a bound of 100 and 90 bytes held, 10 more pass and 11 fail, leaving the buffer
    // untouched.
    if (static_cast<int64_t>(buffered_.size()) > maxBufferedBytes_ ||
        static_cast<int64_t>(bytes.size()) > maxBufferedBytes_ - static_cast<int64_t>(buffered_.size()))
        return unexpected(Failure::bufferOverflow());
    buffered_.insert(buffered_.end(), bytes.begin(), bytes.end());

    Payloads payloads;
    size_t cursor = 0;
    const size_t size = buffered_.size();
    while (size - cursor >= kFrameLengthSize) {
        const uint32_t length = readFrameLength(buffered_.data() + cursor);
        switch (checkFrameLength(length, maxPayloadBytes_)) {
            case FrameLengthVerdict::empty: return unexpected(Failure::emptyFrame());
            case FrameLengthVerdict::tooLarge: return unexpected(Failure::frameTooLarge(length, maxPayloadBytes_));
            case FrameLengthVerdict::accepted: break;
        }
        // The cursor still points at the length bytes, so the next call reads the same length
        // again with more payload behind it.
        if (size - cursor - kFrameLengthSize < length) break;
        const auto start = buffered_.begin() + static_cast<std::ptrdiff_t>(cursor + kFrameLengthSize);
        payloads.emplace_back(start, start + length);
        cursor += kFrameLengthSize + length;
    }
    // One erase after the loop moves the tail only once, however many frames were cut.
    buffered_.erase(buffered_.begin(), buffered_.begin() + static_cast<std::ptrdiff_t>(cursor));
    return payloads;
}

}  // namespace velkora
