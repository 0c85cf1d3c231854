#pragma once
// The bits of a NAL unit's payload as H.264 and HEVC parameter sets are read: the raw byte sequence
// payload (the unit's bytes after its header with each emulation-prevention byte, 03 after two zero bytes,
// taken out), read bit by bit, with exp-Golomb codes. One reader for the receiver's picture size and the
// diagnostics' colour fields.
#include <cstdint>
#include <span>
#include <vector>

namespace velkora {

// `payload` without its emulation-prevention bytes (00 00 03 becomes 00 00).
std::vector<uint8_t> rbspOf(std::span<const uint8_t> payload);

// Every read past the end, of more than 32 bits at once, or of an exp-Golomb code longer than 32 bits
// sets `failed` and gives 0; once failed, every later read gives 0.
class RbspBitReader {
public:
    explicit RbspBitReader(std::vector<uint8_t> rbsp) : bytes_(std::move(rbsp)) {}

    uint32_t bit();
    uint32_t bits(int count);
    void skip(int64_t count);
    uint32_t ue();  // ue(v)
    int64_t se();   // se(v)
    int64_t bitsLeft() const { return int64_t(bytes_.size()) * 8 - position_; }

    bool failed = false;
    // What failed: a read past the end, or a value too wide to read.
    bool truncated = false;

private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
};

}  // namespace velkora
