/*
 * Checks the byte layout of audio frames and how strictly they are read back. Encoded frames are
 * compared with literal bytes and then decoded again, so writer and reader are tied to one layout
 * and not merely to each other. Bad input is made by editing valid frames or by writing the bytes
 * by hand. The cursor that reads single fields is tested by itself.
 */
#include <gtest/gtest.h>

#include "wire/AudioMediaFrame.h"

namespace velkora {
namespace {

Bytes configFrame(uint32_t rate, uint8_t channels, Bytes cookie = {0x11, 0x90}) {
    // The result is dereferenced unchecked, so the cookie must be one the encoder accepts. Rate
    // and channels may be out of range: ConfigBounds needs such frames written in order to see
    // them refused on reading.
    return *encodeAudioConfigFrame(rate, channels, cookie);
}

TEST(AudioMediaFrame, ConfigFrameBytesForStereo48k) {
    // Numbers are big-endian: version 1, kind 1, rate 0x0000BB80 = 48000, two channels, then a
    // two-byte cookie length of 2 and the cookie.
    EXPECT_EQ(configFrame(48'000, 2), (Bytes{0x01, 0x01, 0x00, 0x00, 0xBB, 0x80, 0x02, 0x00, 0x02, 0x11, 0x90}));
    auto frame = decodeAudioMediaFrame(configFrame(48'000, 2));
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::get<AudioConfigFrame>(*frame), (AudioConfigFrame{48'000, 2, {0x11, 0x90}}));
}

TEST(AudioMediaFrame, PacketBytesAndRoundTrip) {
    // The negative capture time shows that the field is signed and eight bytes wide: -2 is written
    // as seven 0xFF bytes and 0xFE.
    AudioPacketFrame packet{0x01020304, -2, 21, {0xAA, 0xBB}};
    auto bytes = encodeAudioPacketFrame(packet);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (Bytes{0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
                             0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x02, 0xAA, 0xBB}));
    auto frame = decodeAudioMediaFrame(*bytes);
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::get<AudioPacketFrame>(*frame), packet);
}

TEST(AudioMediaFrame, ConfigBounds) {
    struct Case {
        uint32_t rate;
        uint8_t channels;
        bool reads;
    };
    // Both ends of the rate range are included, 7350 and 768000, and channels run from 1 to 7.
    // Each pair is tried in a kind 1 and a kind 3 frame.
    for (auto c : {Case{7'350, 2, true}, Case{768'000, 2, true}, Case{7'349, 2, false}, Case{768'001, 2, false},
                   Case{48'000, 0, false}, Case{48'000, 1, true}, Case{48'000, 7, true}, Case{48'000, 8, false}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << int(c.channels) << " channels");
        EXPECT_EQ(decodeAudioMediaFrame(configFrame(c.rate, c.channels)).has_value(), c.reads);
        Bytes pcm{0x01, 0x03, uint8_t(c.rate >> 24), uint8_t(c.rate >> 16), uint8_t(c.rate >> 8), uint8_t(c.rate),
                  c.channels};
        auto frame = decodeAudioMediaFrame(pcm);
        EXPECT_EQ(frame.has_value(), c.reads);
        if (frame) EXPECT_EQ(std::get<PCMConfigFrame>(*frame), (PCMConfigFrame{c.rate, c.channels}));
    }
}

TEST(AudioMediaFrame, MalformedFramesReadAsNothing) {
    const Bytes config48k = configFrame(48'000, 2);
    Bytes shortCookie = config48k;  // says 4 cookie bytes, carries 3
    // Index 8 is the low byte of the cookie length, after version, kind, four rate bytes, the
    // channel count and the high length byte.
    shortCookie[8] = 4;
    shortCookie.push_back(0x00);
    Bytes truncatedPacket = *encodeAudioPacketFrame({1, 0, 21, {1, 2, 3}});
    // The length field still says 3, while two payload bytes remain.
    truncatedPacket.pop_back();
    struct Case {
        const char* name;
        Bytes bytes;
    };
    for (const auto& c : {Case{"empty", {}}, Case{"one byte", {0x01}}, Case{"header only", {0x01, 0x02}},
                          Case{"version 2", {0x02, 0x03, 0, 0, 0xBB, 0x80, 2}},
                          Case{"kind 0", {0x01, 0x00, 0, 0, 0xBB, 0x80, 2}},
                          Case{"kind 5", {0x01, 0x05, 0, 0, 0xBB, 0x80, 2}}, Case{"short cookie", shortCookie},
                          Case{"short payload", truncatedPacket}, Case{"pcm config cut", {0x01, 0x03, 0, 0, 0xBB, 0x80}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeAudioMediaFrame(c.bytes).has_value());
    }
}

TEST(AudioMediaFrame, LenientPartsOfTheReader) {
    // A cookie that says 4 bytes and carries 5: the fifth is ignored.
    Bytes longCookie = configFrame(48'000, 2, {1, 2, 3, 4});
    longCookie.push_back(0x55);
    auto config = decodeAudioMediaFrame(longCookie);
    ASSERT_TRUE(config);
    EXPECT_EQ(std::get<AudioConfigFrame>(*config).cookie, (Bytes{1, 2, 3, 4}));

    // Packets take any values and an empty payload; all-ones capture time is -1.
    Bytes packet{0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    auto read = decodeAudioMediaFrame(packet);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<AudioPacketFrame>(*read), (AudioPacketFrame{0xFFFFFFFF, -1, 0xFFFFFFFF, {}}));

    // Kind 4 carries a frame count where kind 2 carries a duration.
    packet[1] = 0x04;
    auto pcm = decodeAudioMediaFrame(packet);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(std::get<PCMPacketFrame>(*pcm), (PCMPacketFrame{0xFFFFFFFF, -1, 0xFFFFFFFF, {}}));
}

TEST(AudioFrameReader, ShortReadsLeaveThePositionAlone) {
    const Bytes bytes{0x01, 0x02, 0x03};
    AudioFrameReader reader(bytes);
    EXPECT_FALSE(reader.readUInt32());
    EXPECT_FALSE(reader.readBytes(4));
    // A negative count has to fail and not turn into a huge unsigned size.
    EXPECT_FALSE(reader.readBytes(-1));
    EXPECT_EQ(reader.position(), 0u);
    EXPECT_EQ(reader.readUInt16(), 0x0102);
    EXPECT_FALSE(reader.readUInt16());
    // The last byte is still there, so the refused two-byte read consumed nothing.
    EXPECT_EQ(reader.readBytes(1), Bytes{0x03});
    EXPECT_EQ(reader.readBytes(0), Bytes{});
    EXPECT_FALSE(reader.readUInt8());
}

TEST(AudioMediaFrame, WriterRefusesACookieItsLengthCannotHold) {
    // One byte more than a 16-bit length can state; after the pop, 65535 just fits.
    Bytes cookie(65'536, 0);
    EXPECT_FALSE(encodeAudioConfigFrame(48'000, 2, cookie));
    cookie.pop_back();
    EXPECT_TRUE(encodeAudioConfigFrame(48'000, 2, cookie));
}

}  // namespace
}  // namespace velkora
