/*
 * Checks the framing of a payload behind a 4-byte big-endian length, and the assembler that takes
 * such frames apart again. Each append returns the payloads it completed and keeps the unfinished
 * rest for the next one. An assembler is made with a payload bound and a buffer bound, mostly 10
 * and 20 here, and exceeding either is a failure. Good input comes largely from the real framer
 * through frame(), while bad headers are written out byte by byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/framing/QUICFrameAssembler.h"

namespace velkora {
namespace {

using Bytes = std::vector<uint8_t>;
using Failure = QUICFrameAssembler::Failure;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes frame(std::string_view payload) { return *makeLengthPrefixedFrame(payload); }

TEST(LengthPrefixedFrame, BigEndianLengthThenPayload) {
    EXPECT_EQ(frame("abc"), (Bytes{0, 0, 0, 3, 'a', 'b', 'c'}));
    EXPECT_EQ(frame(""), (Bytes{0, 0, 0, 0}));
    // 0x010203 is 66,051 bytes; its length bytes all differ, so a swapped order would show.
    Bytes large(0x010203, 'z');
    auto framed = *makeLengthPrefixedFrame(large);
    EXPECT_EQ(Bytes(framed.begin(), framed.begin() + 4), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(framed.size(), large.size() + 4);
}

TEST(LengthPrefixedFrame, TheStringFormHoldsTheSameBytes) {
    // 0x80, 0x81ff and 0x8090a0 put length bytes with the top bit set into the header, which a
    // signed char could spoil. The payload pattern runs through all 256 byte values for the larger
    // sizes.
    for (size_t size : {size_t(0), size_t(3), size_t(0x80), size_t(0x81ff), size_t(0x8090a0)}) {
        Bytes payload(size);
        for (size_t i = 0; i < size; ++i) payload[i] = uint8_t(i * 7 + 1);
        auto asVector = *makeLengthPrefixedFrame(payload);
        auto asString = *makeLengthPrefixedFrameString(payload);
        EXPECT_EQ(Bytes(asString.begin(), asString.end()), asVector) << size;
    }
    // The explicit 6 is needed because the literal starts with a zero byte, where a plain C string
    // would end.
    EXPECT_EQ(*makeLengthPrefixedFrameString(std::string_view("ab")), std::string("\0\0\0\2ab", 6));
}

TEST(QUICFrameAssembler, KeepsTheUnfinishedFrameAcrossAppends) {
    QUICFrameAssembler assembler(10, 20);
    // Eleven bytes: seven make up the frame "abc", and the last four are a complete header whose
    // one payload byte is still to come.
    auto first = assembler.append(Bytes{0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 1});
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, (QUICFrameAssembler::Payloads{bytes("abc")}));
    EXPECT_EQ(assembler.bufferedByteCount(), 4u);

    auto second = assembler.append(bytes("x"));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, (QUICFrameAssembler::Payloads{bytes("x")}));
    EXPECT_EQ(assembler.bufferedByteCount(), 0u);
}

TEST(QUICFrameAssembler, ReassemblesAStreamCutAtEveryByte) {
    // Pieces of one to nine bytes cut the stream inside headers as well as payloads. The 300-byte
    // frame has the length bytes 0, 0, 1, 44, so a cut can also fall between two nonzero ones.
    const Bytes stream = concat({frame("first"), frame("{\"type\":\"x\"}"), frame("z"), frame(std::string(300, 'q'))});
    for (size_t piece = 1; piece <= 9; ++piece) {
        QUICFrameAssembler assembler(1000, 1000);
        QUICFrameAssembler::Payloads all;
        for (size_t at = 0; at < stream.size(); at += piece) {
            size_t n = std::min(piece, stream.size() - at);
            auto got = assembler.append(std::span<const uint8_t>(stream.data() + at, n));
            ASSERT_TRUE(got.ok()) << "piece " << piece;
            for (auto& p : *got) all.push_back(std::move(p));
        }
        EXPECT_EQ(all, (QUICFrameAssembler::Payloads{bytes("first"), bytes("{\"type\":\"x\"}"), bytes("z"),
                                                      Bytes(300, 'q')}))
            << "piece " << piece;
        EXPECT_EQ(assembler.bufferedByteCount(), 0u);
    }
}

TEST(QUICFrameAssembler, Failures) {
    struct Case {
        const char* name;
        Bytes held;  // appended first, must succeed
        Bytes append;
        Failure expected;
    };
    // The 21 zero bytes would read as an empty frame, yet bufferOverflow is expected: the buffer
    // bound is checked before any header is read. A declared 11 fails on the header alone, and an
    // empty frame fails the whole append even after a good "ab".
    const std::vector<Case> cases = {
        {"empty frame", {}, Bytes{0, 0, 0, 0}, Failure::emptyFrame()},
        {"empty frame after a good one", {}, concat({frame("ab"), Bytes{0, 0, 0, 0}}), Failure::emptyFrame()},
        {"declared over the payload bound", {}, Bytes{0, 0, 0, 11}, Failure::frameTooLarge(11, 10)},
        {"declared length with the top bit set", {}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Failure::frameTooLarge(4294967295, 10)},
        {"13 held and 8 more is over 20", concat({Bytes{0, 0, 0, 10}, Bytes(9, 'p')}), Bytes(8, 'y'),
         Failure::bufferOverflow()},
        {"one append over the bound", {}, Bytes(21, 0), Failure::bufferOverflow()},
    };
    for (const auto& c : cases) {
        QUICFrameAssembler assembler(10, 20);
        if (!c.held.empty()) {
            ASSERT_TRUE(assembler.append(c.held).ok()) << c.name;
        }
        auto result = assembler.append(c.append);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
}

// A refused append adds nothing: 13 held plus 8 would be 21, so the count stays at 13. Seven more
// bytes reach exactly 20 and are taken; the first completes the ten p's, the next five are the
// frame "k", and one zero is left over.
TEST(QUICFrameAssembler, OverflowKeepsWhatWasHeld) {
    QUICFrameAssembler assembler(10, 20);
    ASSERT_TRUE(assembler.append(concat({Bytes{0, 0, 0, 10}, Bytes(9, 'p')})).ok());
    ASSERT_FALSE(assembler.append(Bytes(8, 'y')).ok());
    EXPECT_EQ(assembler.bufferedByteCount(), 13u);
    // Up to the bound is still taken.
    auto last = assembler.append(Bytes{'p', 0, 0, 0, 1, 'k', 0});
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(*last, (QUICFrameAssembler::Payloads{Bytes(10, 'p'), bytes("k")}));
}

TEST(QUICFrameAssembler, FailureTexts) {
    EXPECT_EQ(Failure::frameTooLarge(11, 10).text(), "frameTooLarge(declared: 11, limit: 10)");
    EXPECT_EQ(Failure::emptyFrame().text(), "emptyFrame");
    EXPECT_EQ(Failure::bufferOverflow().text(), "bufferOverflow");
    // Equality covers the numbers as well as the kind of failure.
    EXPECT_NE(Failure::frameTooLarge(11, 10), Failure::frameTooLarge(12, 10));
}

}  // namespace
}  // namespace velkora
