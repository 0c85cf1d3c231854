// The sender's pointer reports: sequence order, what counts as a report, and the bounds on its picture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "foundation/Base64.h"
#include "receiver/ReceiverCursorMessages.h"

namespace velkora::testing {
namespace {

// The callbacks capture `this` and append to the two vectors, so a fixture has to stay where it
// was built: a copy or a moved one would still write into the first. Whatever the handler drops
// leaves both vectors as they were.
struct CursorFixture {
    struct Report {
        double x, y;
        bool visible;
        bool operator==(const Report&) const = default;
    };
    std::vector<Report> reports;
    std::vector<ReceiverCursorImage> images;
    ReceiverCursorMessages messages{{[this](double x, double y, bool visible) { reports.push_back({x, y, visible}); },
                                     [this](ReceiverCursorImage image) { images.push_back(std::move(image)); }}};
};

nlohmann::json cursor(nlohmann::json fields) {
    fields["type"] = "cursor";
    return fields;
}

TEST(ReceiverCursorMessages, OnlyNewerSequenceNumbersAreTakenAndCounted) {
    CursorFixture f;
    // With s = 5, 5, 4, 6 the first 5 is taken, the repeated 5 and the older 4 are dropped, and 6
    // is taken, which leaves x = 0.5 and x = 0.6.
    for (int s : {5, 5, 4, 6}) f.messages.handleCursor(cursor({{"s", s}, {"v", 1}, {"x", s / 10.0}, {"y", 0.5}}));
    EXPECT_EQ(f.reports, (std::vector<CursorFixture::Report>{{0.5, 0.5, true}, {0.6, 0.5, true}}));
    EXPECT_EQ(f.messages.takeCursorUpdates(), 2);
    // Taking the count also clears it, so a second call with no report in between gives 0.
    EXPECT_EQ(f.messages.takeCursorUpdates(), 0);

    // Without "s" a report is always taken; a new connection starts the sequence afresh (0 stays stale).
    f.messages.handleCursor(cursor({{"v", 0}, {"x", 0.1}}));
    // After the reset s = 0 is still dropped and s = 1 passes, although 6 was reached before. Two
    // earlier reports, the one without "s" and this one make the four below.
    f.messages.resetForNewConnection();
    f.messages.handleCursor(cursor({{"s", 0}, {"v", 1}}));
    f.messages.handleCursor(cursor({{"s", 1}, {"v", 1}}));
    EXPECT_EQ(f.reports.size(), 4u);
    // The report had no "y": a missing coordinate reads as 0 and does not drop the report.
    EXPECT_EQ(f.reports[2], (CursorFixture::Report{0.1, 0, false}));
    EXPECT_EQ(f.reports[3], (CursorFixture::Report{0, 0, true}));
}

TEST(ReceiverCursorMessages, MalformedReportsAreDroppedWithoutTouchingTheSequence) {
    const double infinity = std::numeric_limits<double>::infinity();
    // The sequence number has to be a whole number, not negative and below 2^64; coordinates have
    // to be finite. JSON text has no infinity, so these messages are built as values and not
    // parsed.
    const std::vector<nlohmann::json> dropped = {
        cursor({{"s", -1}, {"v", 1}}),
        cursor({{"s", 2.5}, {"v", 1}}),
        cursor({{"s", 1.8446744073709552e19}, {"v", 1}}),  // 2^64: outside the range
        cursor({{"s", 3}, {"v", 1}, {"x", infinity}}),
        cursor({{"s", 3}, {"v", 1}, {"y", -infinity}}),
        nlohmann::json::array(),
    };
    CursorFixture f;
    for (const auto& message : dropped) f.messages.handleCursor(message);
    EXPECT_TRUE(f.reports.empty());
    EXPECT_EQ(f.messages.takeCursorUpdates(), 0);
    // None of them moved the sequence: 1 is still newer; "v" other than the integer 1 is hidden.
    f.messages.handleCursor(cursor({{"s", 1}, {"v", true}, {"x", "left"}}));
    // A coordinate of the wrong type, here "left", falls back to 0, while an infinite one drops
    // the whole report.
    EXPECT_EQ(f.reports, (std::vector<CursorFixture::Report>{{0, 0, false}}));
}

// Builds only the start of a PNG: the signature and the header chunk up to its last field, with no
// checksum and no pixels. That is enough here because the handler accepts such a picture, so its
// size check rests on the header alone.
std::string pngOf(uint32_t width, uint32_t height) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // The explicit length keeps the zero bytes; built from the bare literal, the string would end
    // at the first one and be empty.
    bytes += std::string("\0\0\0\x0d", 4) + "IHDR";
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((value >> shift) & 0xFF));
    bytes += std::string("\x08\x06\0\0\0", 5);
    return base64Encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST(ReceiverCursorMessages, APointerPictureIsBoundedInBytesAndSize) {
    // `extra` is merged last, so it can add a key such as "ax" or replace a default such as "nw".
    auto image = [](std::string png, nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json message = {{"type", "cursorImg"}, {"png", std::move(png)}, {"nw", 0.02}, {"nh", 0.03}};
        message.update(extra);
        return message;
    };
    CursorFixture f;
    // 1024 is the largest side that passes; 1025 on either axis is dropped below.
    f.messages.handleCursorImage(image(pngOf(1024, 1024), {{"ax", 0.25}, {"ay", 0.75}}));
    ASSERT_EQ(f.images.size(), 1u);
    EXPECT_EQ(f.images[0].anchorX, 0.25);
    EXPECT_EQ(f.images[0].anchorY, 0.75);
    EXPECT_EQ(f.images[0].normalizedWidth, 0.02);
    EXPECT_EQ(f.images[0].normalizedHeight, 0.03);
    // The image carries the decoded bytes, not the base64 text: 8 of signature, 4 of length, 4 of
    // type, 8 of size and 5 more make 29.
    EXPECT_EQ(f.images[0].png.size(), 29u);

    // Each entry breaks one rule and keeps the rest valid, so a failure points at that rule. The
    // run of 'A's alone reaches the limit on the text, so the picture in front of it takes the
    // total over.
    const std::vector<nlohmann::json> dropped = {
        image(pngOf(1025, 16)),
        image(pngOf(16, 1025)),
        image(pngOf(0, 16)),
        image("not base64!"),
        image(base64Encode(std::vector<uint8_t>{1, 2, 3})),  // not a PNG
        image(pngOf(32, 32) + std::string(ReceiverCursorMessages::kMaxImageBase64Bytes, 'A')),
        image(pngOf(32, 32), {{"nw", "wide"}}),
        {{"type", "cursorImg"}, {"png", pngOf(32, 32)}, {"nh", 0.1}},
    };
    for (const auto& message : dropped) f.messages.handleCursorImage(message);
    EXPECT_EQ(f.images.size(), 1u);
}

}  // namespace
}  // namespace velkora::testing
