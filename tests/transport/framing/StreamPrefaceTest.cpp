/*
 * Checks the eight bytes that open a stream, the channel and error codes used with them, and the
 * registry in which a channel can be claimed once. What makeStreamPreface() writes is compared
 * byte by byte and then fed back to parseStreamPreface(), which holds writer and reader to one
 * layout. A table of raw inputs then fixes which fault is reported when several are present, and
 * when the parser waits for more bytes instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/quic/QUICChannelRegistry.h"
#include "transport/framing/StreamPreface.h"

namespace velkora {
namespace {

// Takes int so that character literals, plain numbers and a runtime rawValue() fit in one braced
// list without a narrowing error. The cast keeps the low eight bits, so values belong in 0 to 255.
std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(StreamPreface, MakesTheEightBytesOfEachChannel) {
    for (auto channel : allTransportChannels) {
        auto preface = makeStreamPreface(channel);
        // Four magic bytes, the version, the channel and two reserved zeros: video gives 'D' 'R'
        // 'O' 'X' 1 2 0 0. The result is copied into a vector only so that it can be compared with
        // bytes().
        EXPECT_EQ(std::vector<uint8_t>(preface.begin(), preface.end()),
                  bytes({'D', 'R', 'O', 'X', 1, rawValue(channel), 0, 0}))
            << toString(channel);
        EXPECT_EQ(parseStreamPreface(preface), StreamPrefaceResult(StreamPrefaceParsed{1, channel, 8}));
    }
}

TEST(StreamPreface, ChecksInOrder) {
    using E = QUICApplicationError;
    struct Case {
        const char* name;
        std::vector<uint8_t> input;
        StreamPrefaceResult expected;
    };
    // The magic is judged on whatever prefix has arrived, so "XX" fails after two bytes while "DR"
    // waits. The later checks need all eight bytes, then run as version, reserved, channel: 9, 7,
    // 1, 1 after the magic reports the version alone. The last field of a parsed result stays 8
    // for the 13-byte input, so the five bytes after the preface are left for the next reader.
    const std::vector<Case> cases = {
        {"video", bytes({'D', 'R', 'O', 'X', 1, 2, 0, 0}), StreamPrefaceParsed{1, TransportChannel::video, 8}},
        {"trailing frame bytes left alone", bytes({'D', 'R', 'O', 'X', 1, 3, 0, 0, 0, 0, 0, 1, 1}),
         StreamPrefaceParsed{1, TransportChannel::audio, 8}},
        {"version 2", bytes({'D', 'R', 'O', 'X', 2, 1, 0, 0}), StreamPrefaceFailed{E::unsupportedTransportVersion}},
        {"reserved 0 1", bytes({'D', 'R', 'O', 'X', 1, 1, 0, 1}), StreamPrefaceFailed{E::invalidStreamPreface}},
        {"reserved 1 0", bytes({'D', 'R', 'O', 'X', 1, 1, 1, 0}), StreamPrefaceFailed{E::invalidStreamPreface}},
        {"channel 0", bytes({'D', 'R', 'O', 'X', 1, 0, 0, 0}), StreamPrefaceFailed{E::unexpectedChannel}},
        {"channel 4", bytes({'D', 'R', 'O', 'X', 1, 4, 0, 0}), StreamPrefaceFailed{E::unexpectedChannel}},
        {"version wins over reserved and channel", bytes({'D', 'R', 'O', 'X', 9, 7, 1, 1}),
         StreamPrefaceFailed{E::unsupportedTransportVersion}},
        {"reserved wins over channel", bytes({'D', 'R', 'O', 'X', 1, 0, 0, 5}), StreamPrefaceFailed{E::invalidStreamPreface}},
        {"wrong magic wins over every fault", bytes({'D', 'R', 'O', 'Y', 2, 9, 1, 1}),
         StreamPrefaceFailed{E::invalidStreamPreface}},
        {"empty", {}, StreamPrefaceIncomplete{}},
        {"DR", bytes({'D', 'R'}), StreamPrefaceIncomplete{}},
        {"whole magic and version", bytes({'D', 'R', 'O', 'X', 1}), StreamPrefaceIncomplete{}},
        {"seven bytes with bad version wait for the eighth", bytes({'D', 'R', 'O', 'X', 5, 1, 0}), StreamPrefaceIncomplete{}},
        {"XX", bytes({'X', 'X'}), StreamPrefaceFailed{E::invalidStreamPreface}},
        {"DRX", bytes({'D', 'R', 'X'}), StreamPrefaceFailed{E::invalidStreamPreface}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseStreamPreface(c.input), c.expected) << c.name;
}

TEST(TransportChannel, RawValuesAndTexts) {
    // The valid raw values are 1 to 3; the neighbours 0 and 4 and the byte maximum 255 must give
    // no channel.
    EXPECT_EQ(transportChannelFromRaw(0), std::nullopt);
    EXPECT_EQ(transportChannelFromRaw(1), TransportChannel::control);
    EXPECT_EQ(transportChannelFromRaw(2), TransportChannel::video);
    EXPECT_EQ(transportChannelFromRaw(3), TransportChannel::audio);
    EXPECT_EQ(transportChannelFromRaw(4), std::nullopt);
    EXPECT_EQ(transportChannelFromRaw(255), std::nullopt);
    EXPECT_EQ(toString(TransportChannel::control), "control");
    EXPECT_EQ(toString(TransportChannel::video), "video");
    EXPECT_EQ(toString(TransportChannel::audio), "audio");
}

TEST(QUICChannelRegistry, ASecondClaimOfAChannelIsADuplicateAndChangesNothing) {
    QUICChannelRegistry registry;
    // A non-zero count makes the comparison with the copy below cover this field too.
    registry.openedStreams = 2;
    EXPECT_EQ(registry.registerChannel(TransportChannel::control), std::nullopt);
    EXPECT_EQ(registry.registerChannel(TransportChannel::video), std::nullopt);
    // Copied after both successful claims, so the refused third one has a full state to be
    // compared with.
    auto before = registry;
    EXPECT_EQ(registry.registerChannel(TransportChannel::video), QUICApplicationError::duplicateChannel);
    EXPECT_EQ(registry, before);
    EXPECT_EQ(registry.channels, (std::set<uint8_t>{1, 2}));
}

TEST(QUICApplicationError, TextFormsAndClosingLine) {
    const std::vector<std::pair<QUICApplicationError, std::string>> cases = {
        {QUICApplicationError::invalidStreamPreface, "invalidStreamPreface(0x100)"},
        {QUICApplicationError::unsupportedTransportVersion, "unsupportedTransportVersion(0x101)"},
        {QUICApplicationError::duplicateChannel, "duplicateChannel(0x102)"},
        {QUICApplicationError::unexpectedChannel, "unexpectedChannel(0x103)"},
        {QUICApplicationError::sessionNotAdmitted, "sessionNotAdmitted(0x104)"},
        {QUICApplicationError::protocolViolation, "protocolViolation(0x105)"},
        {QUICApplicationError::peerRevoked, "peerRevoked(0x106)"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(toString(error), text);
    // The numeric code must agree with the hexadecimal number printed in the text form.
    EXPECT_EQ(code(QUICApplicationError::peerRevoked), 0x106);
    EXPECT_EQ(closingWithApplicationErrorLogLine(QUICApplicationError::duplicateChannel),
              "quic: closing with application error duplicateChannel(0x102)");
}

}  // namespace
}  // namespace velkora
