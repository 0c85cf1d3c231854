/*
 * Checks the text of cursor messages and the throttle on reports from outside the display. The
 * encode functions return bare key-value pieces without braces, and cursorMessageNotDrawn sets
 * such a piece inside a whole message. Texts are compared character by character, so key order and
 * the number of decimals count. The throttle gets its time as an argument, so the test needs no
 * clock.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wire/CursorWire.h"

namespace velkora {
namespace {

TEST(CursorWire, Pieces) {
    EXPECT_EQ(encodeCursorOnDisplay(1.23456, -0.5, std::nullopt), R"("x":1.2346,"y":-0.5000,"why":"display")");
    EXPECT_EQ(encodeCursorOnDisplay(1.23456, -0.5, CursorReentryPoint{0.5, 0.5}),
              R"("x":1.2346,"y":-0.5000,"why":"display","rx":0.5000,"ry":0.5000)");
    EXPECT_EQ(encodeCursorInPane(-0.25, 1.5, 10, 20.125, 300, 200.5),
              R"("x":-0.2500,"y":1.5000,"why":"pane","px":10.0000,"py":20.1250,"pw":300.0000,"ph":200.5000)");
}

TEST(CursorWire, Messages) {
    // kx and ky are not padded to four decimals as x and y are: 1.5 stays 1.5 and 0.333333333
    // becomes 0.333333. The largest unsigned 64-bit number must come out in full, and an empty
    // piece must leave no stray comma.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {cursorMessageOnDisplay(0.25, 0.75, 1), R"({"type":"cursor","x":0.2500,"y":0.7500,"v":1,"s":1})"},
        {cursorMessageOverPane(12.5, 3, 1.5, 0.333333333, 2, 7),
         R"({"type":"cursor","x":12.5000,"y":3.0000,"v":1,"kx":1.5,"ky":0.333333,"r":2,"s":7})"},
        {cursorMessageNotDrawn(encodeCursorOnDisplay(1.5, 0.5, std::nullopt), 18446744073709551615ull),
         R"({"type":"cursor","v":0,"x":1.5000,"y":0.5000,"why":"display","s":18446744073709551615})"},
        {cursorMessageNotDrawn("", 3), R"({"type":"cursor","v":0,"s":3})"},
    };
    for (const auto& [message, expected] : cases) {
        EXPECT_EQ(message, expected);
        EXPECT_TRUE(nlohmann::json::accept(message)) << message;
    }
}

TEST(CursorWire, RoundingHalfAwayFromZero) {
    // The comparison of doubles is exact, so the result must be the very double that the literal
    // gives.
    EXPECT_EQ(roundCursorCoordinate(0.00005), 0.0001);
    EXPECT_EQ(roundCursorCoordinate(-0.00005), -0.0001);
    EXPECT_EQ(roundCursorCoordinate(1.23454), 1.2345);
}

TEST(OffDisplayCursorReports, OncePerPositionAtMostThirtyASecond) {
    OffDisplayCursorReports reports;
    const CursorWirePosition a{1.2, 0.5}, b{1.3, 0.5};
    struct Step {
        CursorWirePosition position;
        double now;
        bool previousOnDisplay;
        bool send;
    };
    const std::vector<Step> steps = {
        {a, 10.0, true, true},     // first departure
        {a, 10.01, false, false},  // same place
        {b, 10.02, false, false},  // moved too soon
        {b, 10.04, false, true},
        {a, 10.05, true, true},    // back on the display and off again: at once
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        bool send = reports.shouldReport(s.position, s.now, s.previousOnDisplay);
        EXPECT_EQ(send, s.send) << "step " << i;
        // Only reports that were sent are recorded. Position b passes at 10.04 because the last
        // report was at 10.0, 0.04 s before and more than 1/30 s; recording the refused try at
        // 10.02 would hold it back.
        if (send) reports.reported(s.position, s.now);
    }
    reports.clear();
    // clear forgets both place and time, so a goes out again 1 ms after its last report.
    EXPECT_TRUE(reports.shouldReport(a, 10.051, false));
}

}  // namespace
}  // namespace velkora
