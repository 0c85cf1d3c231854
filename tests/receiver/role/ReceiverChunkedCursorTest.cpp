// A cursor picture too large for one control frame reaches the receiver's window whole: the sender's send
// path splits it into "chunk" messages and the receiver puts it back together before it reads it.
#include <gtest/gtest.h>

#include "RoleOnLoopback.h"
#include "foundation/text/Base64.h"
#include "wire/ControlChunking.h"

namespace velkora::testing {
namespace {

// A PNG header declaring 64 x 64 pixels, followed by `size` bytes in all of varying filler.
std::vector<uint8_t> largeCursorPicture(size_t size) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0,    0,   0,   64,  0,    0,    0,    64,  8, 6, 0, 0,  0};
    for (size_t i = png.size(); i < size; ++i) png.push_back(uint8_t(i * 131 + (i >> 7)));
    return png;
}

// What the sender writes for `message`: each text framed as the sender frames control messages.
std::vector<std::string> sendersTexts(const nlohmann::json& message) {
    int64_t chunkID = 0;
    const std::string json = message.dump();
    auto send = prepareControlMessageSend(json, message["type"].get<std::string>(), true, chunkID);
    EXPECT_FALSE(send.notSentLogLine.has_value());
    return send.texts;
}

TEST(ReceiverChunkedCursor, ACursorPictureSentInChunksArrivesWhole) {
    RoleOnLoopback r;
    r.connect();
    r.admit();
    const auto png = largeCursorPicture(30'000);
    const nlohmann::json message{{"type", "cursorImg"}, {"png", base64Encode(png)}, {"nw", 0.02}, {"nh", 0.03},
                                 {"ax", 0.25}, {"ay", 0.5}};
    const auto texts = sendersTexts(message);
    ASSERT_GT(texts.size(), 1u) << "a message of " << message.dump().size() << " bytes goes in chunks";
    for (const auto& text : texts) r.send(std::vector<uint8_t>(text.begin(), text.end()));
    r.sendAndSettle(41);
    ASSERT_TRUE(r.h.runUntil([&] { return !r.video.cursorImages.empty(); }));
    ASSERT_EQ(r.video.cursorImages.size(), 1u);
    const auto& shown = r.video.cursorImages.front();
    EXPECT_EQ(shown.png, png);
    EXPECT_EQ(shown.anchorX, 0.25);
    EXPECT_EQ(shown.anchorY, 0.5);
    EXPECT_EQ(shown.normalizedWidth, 0.02);
    EXPECT_EQ(shown.normalizedHeight, 0.03);

    // A small picture still comes in one frame and is shown as before.
    const auto small = largeCursorPicture(200);
    r.send(nlohmann::json{{"type", "cursorImg"}, {"png", base64Encode(small)}, {"nw", 0.01}, {"nh", 0.01}});
    ASSERT_TRUE(r.h.runUntil([&] { return r.video.cursorImages.size() == 2; }));
    EXPECT_EQ(r.video.cursorImages.back().png, small);
}

}  // namespace
}  // namespace velkora::testing
