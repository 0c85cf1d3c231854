#pragma once
// Cuts the bytes of one QUIC media stream into frame payloads, within a bound on the frame length and
// a bound on the bytes held at once. After a failure the caller closes the connection and drops the
// assembler.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace velkora {

class QUICFrameAssembler {
public:
    struct Failure {
        enum class Kind { frameTooLarge, emptyFrame, bufferOverflow };
        Kind kind = Kind::emptyFrame;
        int64_t declared = 0;  // frameTooLarge only
        int64_t limit = 0;     // frameTooLarge only

        static Failure frameTooLarge(int64_t declared, int64_t limit) { return {Kind::frameTooLarge, declared, limit}; }
        static Failure emptyFrame() { return {Kind::emptyFrame}; }
        static Failure bufferOverflow() { return {Kind::bufferOverflow}; }
        bool operator==(const Failure&) const = default;
        // "emptyFrame", "bufferOverflow", "frameTooLarge(declared: 11, limit: 10)".
        std::string text() const;
    };
    using Payloads = std::vector<std::vector<uint8_t>>;

    QUICFrameAssembler(int64_t maxPayloadBytes, int64_t maxBufferedBytes);

    // The payloads completed by `bytes`, each an independent buffer; may be empty. On a failure the
    // payloads of this call are discarded.
    Result<Payloads, Failure> append(std::span<const uint8_t> bytes);

    int64_t maxPayloadBytes() const { return maxPayloadBytes_; }
    int64_t maxBufferedBytes() const { return maxBufferedBytes_; }
    // Bytes of an unfinished frame still held (a stream that ends now ended mid-frame).
    size_t bufferedByteCount() const { return buffered_.size(); }

private:
    int64_t maxPayloadBytes_;
    int64_t maxBufferedBytes_;
    std::vector<uint8_t> buffered_;
};

}  // namespace velkora
