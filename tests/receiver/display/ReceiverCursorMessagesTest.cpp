// The sender's pointer reports: sequence order, what counts as a report, and the bounds on its picture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "receiver/window/ReceiverCursorMessages.h"

namespace velkora::testing {
namespace {

// Records what ReceiverCursorMessages hands to its four callbacks, one vector for each, in call
// order. A callback that is not called leaves no entry, so tests can tell "called with nullopt"
// from "not called".
struct CursorFixture {
    struct Report {
        double x, y;
        bool visible;
        bool operator==(const Report&) const = default;
    };
    std::vector<Report> reports;
    std::vector<ReceiverCursorImage> images;
    std::vector<std::optional<CursorLocatorTarget>> targets;
    std::vector<std::optional<CursorPaneSize>> paneSizes;
    // The callbacks capture this and write to the vectors above, so a fixture has to stay where it
    // was built: the callbacks of a copy would still fill the original's vectors.
    ReceiverCursorMessages messages{{[this](double x, double y, bool visible) { reports.push_back({x, y, visible}); },
                                     [this](ReceiverCursorImage image) { images.push_back(std::move(image)); },
                                     [this](std::optional<CursorLocatorTarget> t) { targets.push_back(t); },
                                     [this](std::optional<CursorPaneSize> size) { paneSizes.push_back(size); }}};
};

nlohmann::json cursor(nlohmann::json fields) {
    fields["type"] = "cursor";
    return fields;
}

TEST(ReceiverCursorMessages, OnlyNewerSequenceNumbersAreTakenAndCounted) {
    CursorFixture f;
    // 5 is taken, the repeated 5 and the older 4 are dropped, and 6 is taken, which leaves two
    // reports at x 0.5 and 0.6.
    for (int s : {5, 5, 4, 6}) f.messages.handleCursor(cursor({{"s", s}, {"v", 1}, {"x", s / 10.0}, {"y", 0.5}}));
    EXPECT_EQ(f.reports, (std::vector<CursorFixture::Report>{{0.5, 0.5, true}, {0.6, 0.5, true}}));
    // Taking the count also clears it, so the second call gives 0.
    EXPECT_EQ(f.messages.takeCursorUpdates(), 2);
    EXPECT_EQ(f.messages.takeCursorUpdates(), 0);

    // Without "s" a report is always taken; a new connection starts the sequence afresh (0 stays stale).
    f.messages.handleCursor(cursor({{"v", 0}, {"x", 0.1}}));
    // The last number taken was 6, so without this reset the report numbered 1 below would be
    // stale as well.
    f.messages.resetForNewConnection();
    f.messages.handleCursor(cursor({{"s", 0}, {"v", 1}}));
    f.messages.handleCursor(cursor({{"s", 1}, {"v", 1}}));
    EXPECT_EQ(f.reports.size(), 4u);
    // A coordinate that is absent reads as 0; it does not cause the report to be dropped.
    EXPECT_EQ(f.reports[2], (CursorFixture::Report{0.1, 0, false}));
    EXPECT_EQ(f.reports[3], (CursorFixture::Report{0, 0, true}));
}

TEST(ReceiverCursorMessages, MalformedReportsAreDroppedWithoutTouchingTheSequence) {
    // The messages are handed over as objects and not as text, because JSON text cannot carry an
    // infinity.
    const double infinity = std::numeric_limits<double>::infinity();
    // A sequence number has to be a whole number from 0 to below 2^64, and a coordinate that is a
    // number has to be finite. Two entries carry the number 3: had either moved the sequence
    // before being dropped, the report numbered 1 below would be refused.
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
    // The text "left" is treated like a missing x and gives 0, whereas an infinite x drops the
    // whole report.
    EXPECT_EQ(f.reports, (std::vector<CursorFixture::Report>{{0, 0, false}}));
}

// Builds just the start of a PNG: 8 bytes of signature, 4 of length, 4 of chunk name, 8 of width
// and height, and 5 of other header fields, 29 in all. There is no checksum and no pixel data, so
// a picture is accepted here on its header alone.
std::string pngOf(uint32_t width, uint32_t height) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // The explicit length of 4 keeps the zero bytes, at which a plain literal would end. The value
    // 13 is the size of the header's data: 4 + 4 + 5.
    bytes += std::string("\0\0\0\x0d", 4) + "IHDR";
    // PNG stores numbers with the highest byte first, so 1024 becomes 00 00 04 00.
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((value >> shift) & 0xFF));
    bytes += std::string("\x08\x06\0\0\0", 5);
    return base64Encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST(ReceiverCursorMessages, APointerPictureIsBoundedInBytesAndSize) {
    // Fields in extra replace the defaults of the same name, so a case can spoil one field, such
    // as nw, and leave the rest valid.
    auto image = [](std::string png, nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json message = {{"type", "cursorImg"}, {"png", std::move(png)}, {"nw", 0.02}, {"nh", 0.03}};
        message.update(extra);
        return message;
    };
    CursorFixture f;
    // 1024 is the largest side accepted; the list below goes one past it in each direction.
    f.messages.handleCursorImage(image(pngOf(1024, 1024), {{"ax", 0.25}, {"ay", 0.75}}));
    ASSERT_EQ(f.images.size(), 1u);
    EXPECT_EQ(f.images[0].anchorX, 0.25);
    EXPECT_EQ(f.images[0].anchorY, 0.75);
    EXPECT_EQ(f.images[0].normalizedWidth, 0.02);
    EXPECT_EQ(f.images[0].normalizedHeight, 0.03);
    // 29 is the length of the decoded bytes, so the picture is handed on as PNG data and not as
    // the 40 characters of base64 that arrived.
    EXPECT_EQ(f.images[0].png.size(), 29u);

    // Each entry breaks one of the rules: a side of 1 to 1024, readable base64, a PNG header, a
    // bounded text length, and both nw and nh present as numbers.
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

TEST(ReceiverCursorMessages, AHiddenPointerGivesTheLocatorItsTargetClampedToThePicture) {
    using Target = std::optional<CursorLocatorTarget>;
    struct Case {
        nlohmann::json message;
        Target target;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the pane case 0.9 + 0.5 would reach 1.4, so the width and height are cut to 0.1. A resume
    // point needs both rx and ry as finite numbers, and without it the target still stands; a pane
    // lacking one of its four numbers gives no target.
    const std::vector<Case> cases = {
        // Shown: no target.
        {cursor({{"v", 1}, {"why", "display"}, {"x", 0.5}, {"y", 0.5}}), std::nullopt},
        // Another display: the point is kept within -64...64, the resume point within the picture.
        {cursor({{"v", 0}, {"why", "display"}, {"x", 100.0}, {"y", -0.5}, {"rx", -0.5}, {"ry", 2.0}}),
         CursorLocatorTarget{{64, -0.5}, std::nullopt, NormalizedPoint{0, 1}}},
        {cursor({{"v", 0}, {"why", "display"}, {"x", 1.5}, {"y", 0.5}, {"rx", 0.5}}),
         CursorLocatorTarget{{1.5, 0.5}, std::nullopt, std::nullopt}},
        // A pane is cut to the picture; one wholly outside gives no target.
        {cursor({{"v", 0}, {"why", "pane"}, {"x", 0.95}, {"y", 0.95}, {"px", 0.9}, {"py", 0.9}, {"pw", 0.5}, {"ph", 0.5}}),
         CursorLocatorTarget{{0.95, 0.95}, NormalizedRect{0.9, 0.9, 0.1, 0.1}, std::nullopt}},
        {cursor({{"v", 0}, {"why", "pane"}, {"x", 2.0}, {"y", 2.0}, {"px", 1.5}, {"py", 1.5}, {"pw", 0.5}, {"ph", 0.5}}),
         std::nullopt},
        {cursor({{"v", 0}, {"why", "pane"}, {"x", 0.5}, {"y", 0.5}, {"px", 0.1}, {"py", 0.1}, {"pw", 0.5}}), std::nullopt},
        // No reason, an unknown one, or a point that is missing or not finite: no target.
        {cursor({{"v", 0}, {"x", 2.0}, {"y", 0.5}}), std::nullopt},
        {cursor({{"v", 0}, {"why", "space"}, {"x", 2.0}, {"y", 0.5}}), std::nullopt},
        {cursor({{"v", 0}, {"why", "display"}, {"x", 2.0}}), std::nullopt},
        {cursor({{"v", 0}, {"why", "display"}, {"x", 2.0}, {"y", 0.5}, {"rx", nan}, {"ry", 0.5}}),
         CursorLocatorTarget{{2.0, 0.5}, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps sequence, pane and recorded calls apart, so targets[0]
        // belongs to this message.
        CursorFixture f;
        f.messages.handleCursor(c.message);
        // The target callback runs once for each of these reports, with nullopt when there is no
        // target.
        ASSERT_EQ(f.targets.size(), 1u) << c.message.dump();
        ASSERT_EQ(f.targets[0].has_value(), c.target.has_value()) << c.message.dump();
        if (!c.target) continue;
        // The pane is cut by subtraction: equal to the last bits.
        const auto& got = *f.targets[0];
        // Clamping yields either the value sent or the bound itself, so points can be compared
        // exactly, unlike the pane.
        EXPECT_EQ(got.point, c.target->point) << c.message.dump();
        EXPECT_EQ(got.resume, c.target->resume) << c.message.dump();
        ASSERT_EQ(got.pane.has_value(), c.target->pane.has_value()) << c.message.dump();
        if (!got.pane) continue;
        EXPECT_NEAR(got.pane->x, c.target->pane->x, 1e-12);
        EXPECT_NEAR(got.pane->y, c.target->pane->y, 1e-12);
        EXPECT_NEAR(got.pane->width, c.target->pane->width, 1e-12);
        EXPECT_NEAR(got.pane->height, c.target->pane->height, 1e-12);
    }
    // The pointer's own position is passed on unclamped.
    CursorFixture f;
    f.messages.handleCursor(cursor({{"v", 0}, {"why", "display"}, {"x", 100.0}, {"y", 0.5}}));
    // The same x of 100 that the locator's target cuts to 64 arrives here whole.
    EXPECT_EQ(f.reports, (std::vector<CursorFixture::Report>{{100, 0.5, false}}));
}

// The size joins two messages: the picture brings the point size, the pointer report the scale and
// rotation. 32 x 0.5 and 40 x 0.25 give 16 by 10, and a change in either message can produce a new
// size.
TEST(ReceiverCursorMessages, ThePaneSizeFollowsThePaneScaleAndThePointSizeAndIsHandedOnOnlyWhenItChanges) {
    CursorFixture f;
    auto image = [](nlohmann::json sizes) {
        nlohmann::json message = {{"type", "cursorImg"}, {"png", pngOf(32, 32)}, {"nw", 0.02}, {"nh", 0.03}};
        message.update(sizes);
        return message;
    };
    f.messages.handleCursorImage(image({{"pw", 32.0}, {"ph", 40.0}}));
    EXPECT_TRUE(f.paneSizes.empty()) << "no pane yet: nothing changed";
    f.messages.handleCursor(cursor({{"v", 1}, {"kx", 0.5}, {"ky", 0.25}, {"r", -90}}));
    // -90 and 270 are the same angle once brought into 0 to 359, so this report changes nothing
    // and is not handed on.
    f.messages.handleCursor(cursor({{"v", 1}, {"kx", 0.5}, {"ky", 0.25}, {"r", 270}}));
    // Hidden, the pane scale stays.
    f.messages.handleCursor(cursor({{"v", 0}, {"kx", 0.9}, {"ky", 0.9}}));
    // 725 less two full turns is 5. The size is still 16 by 10, but the new angle alone counts as
    // a change.
    f.messages.handleCursor(cursor({{"v", 1}, {"kx", 0.5}, {"ky", 0.25}, {"r", 725}}));
    // A scale of 1 is no pane; a point size of 1024 is none either.
    f.messages.handleCursor(cursor({{"v", 1}, {"kx", 1.0}, {"ky", 0.25}}));
    // Without "r" the rotation is 0; the earlier 5 is not kept.
    f.messages.handleCursor(cursor({{"v", 1}, {"kx", 0.5}, {"ky", 0.5}}));
    // The pointer's scale still holds, so the picture message alone takes the pane away.
    f.messages.handleCursorImage(image({{"pw", 1024.0}, {"ph", 40.0}}));
    const std::vector<std::optional<CursorPaneSize>> expected = {
        CursorPaneSize{16, 10, 270}, CursorPaneSize{16, 10, 5}, std::nullopt, CursorPaneSize{16, 20, 0}, std::nullopt};
    // Eight messages give five entries: the first picture, the repeated angle and the hidden
    // report add none.
    EXPECT_EQ(f.paneSizes, expected);
}

}  // namespace
}  // namespace velkora::testing
