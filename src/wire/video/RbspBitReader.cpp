#include "wire/video/RbspBitReader.h"

namespace velkora {

std::vector<uint8_t> rbspOf(std::span<const uint8_t> payload) {
    std::vector<uint8_t> out;
    out.reserve(payload.size());
    int zeros = 0;
    for (const uint8_t byte : payload) {
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    return out;
}

uint32_t RbspBitReader::bit() {
    if (failed) return 0;
    if (bitsLeft() <= 0) {
        failed = truncated = true;
        return 0;
    }
    const uint32_t value = (bytes_[size_t(position_ / 8)] >> (7 - position_ % 8)) & 1u;
    ++position_;
    return value;
}

uint32_t RbspBitReader::bits(int count) {
    if (count < 0 || count > 32) {
        failed = true;
        return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < count && !failed; ++i) value = (value << 1) | bit();
    return failed ? 0 : value;
}

void RbspBitReader::skip(int64_t count) {
    if (failed || count < 0) return;
    if (bitsLeft() < count) {
        failed = truncated = true;
        return;
    }
    position_ += count;
}

uint32_t RbspBitReader::ue() {
    int zeros = 0;
    while (!failed && bit() == 0) {
        if (++zeros > 31) {
            failed = true;
            return 0;
        }
    }
    if (failed) return 0;
    const uint64_t value = (uint64_t(1) << zeros) - 1 + bits(zeros);
    return failed ? 0 : uint32_t(value);
}

int64_t RbspBitReader::se() {
    const uint32_t k = ue();
    return (k & 1) ? int64_t((uint64_t(k) + 1) / 2) : -int64_t(k / 2);
}

}  // namespace velkora
