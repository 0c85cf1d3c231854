// The one length prefix of the program's frames: written and read back the same, with one rule for an
// empty or oversized frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {
namespace {

TEST(LengthPrefixedFrame, LengthsAreWrittenBigEndianAndReadBack) {
    // 0x01020304 has four different bytes, so any mix-up in their order between writer and reader
    // shows; 0xFFFFFFFF is the largest length four bytes can hold.
    for (const uint32_t length : {0u, 1u, 252u, 65'536u, 0x01020304u, 0xFFFFFFFFu}) {
        std::string text;
        std::vector<uint8_t> bytes;
        appendFrameLength(text, length);
        appendFrameLength(bytes, length);
        ASSERT_EQ(text.size(), kFrameLengthSize);
        EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), bytes);
        EXPECT_EQ(readFrameLength(text), length);
        EXPECT_EQ(readFrameLength(bytes.data()), length);
    }
    // This fixes the byte order itself, which a round trip alone could not. The explicit 6 is
    // needed because the text starts with zero bytes.
    EXPECT_EQ(*makeLengthPrefixedFrameString(std::string_view("ab")), std::string("\0\0\0\2ab", 6));
    // An empty payload still builds a frame, four zero bytes, although checkFrameLength calls that
    // length empty.
    EXPECT_EQ(*makeLengthPrefixedFrame(std::string_view()), std::vector<uint8_t>(4, 0));
}

TEST(LengthPrefixedFrame, AFrameCarriesAtLeastOneByteAndNoMoreThanItsBound) {
    struct Case {
        uint32_t length;
        int64_t bound;
        FrameLengthVerdict verdict;
    };
    // The bound itself is allowed: 252 of 252 passes and 253 does not.
    const Case cases[] = {
        {0, 252, FrameLengthVerdict::empty},
        {1, 252, FrameLengthVerdict::accepted},
        {252, 252, FrameLengthVerdict::accepted},
        {253, 252, FrameLengthVerdict::tooLarge},
        {0xFFFFFFFFu, 1'048'575, FrameLengthVerdict::tooLarge},
    };
    for (const auto& c : cases) EXPECT_EQ(checkFrameLength(c.length, c.bound), c.verdict) << c.length << " of " << c.bound;
}

}  // namespace
}  // namespace velkora
