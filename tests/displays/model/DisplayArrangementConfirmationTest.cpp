/*
 * Covers the wording and the stored consent behind a question about moving displays. Position
 * texts are worked out from a rectangle and the main display's frame, and the panel lines join two
 * such texts for each change. Lasting permission is kept in the defaults store as a JSON object
 * from peer name to that peer's key in base64, so it counts only while the peer still has the same
 * key.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "displays/arrangement/DisplayArrangementConfirmation.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

TEST(DisplayArrangementConfirmation, Positions) {
    const DisplayRect main{0, 0, 1000, 800};
    struct Case {
        const char* name;
        DisplayRect rect;
        const char* text;
    };
    // Coordinates are rounded for the text, so -1919.5 reads as -1920. In the tie row the
    // rectangle is the main one shifted by 100 both ways, so neither axis wins and the horizontal
    // wording is used; no shift at all reads as right.
    const Case cases[] = {
        {"left, rounded", {-1919.5, 0.4, 1000, 800}, "left of the main display (-1920, 0)"},
        {"a tie reads horizontal", {100, 100, 1000, 800}, "right of the main display (100, 100)"},
        {"centred on the main display", {0, 0, 1000, 800}, "right of the main display (0, 0)"},
        {"above", {0, -800, 1000, 800}, "above the main display (0, -800)"},
        {"below", {200, 800, 500, 400}, "below the main display (200, 800)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describePosition(c.rect, main), c.text);
    }
}

TEST(DisplayArrangementConfirmation, PanelLines) {
    DisplayArrangementConfirmationRequest request;
    request.mainFrame = {0, 0, 1000, 800};
    for (DisplayID id = 1; id <= 6; ++id) request.changes.push_back({id, {1000, 0, 500, 400}, {-500, 0}});
    auto lines = confirmationLines(request, 4, {{1, "Studio"}});
    // Six changes with a limit of 4 give four lines plus one that counts the rest, so the result
    // can be one line longer than the limit. Exactly 4 changes get no such extra line.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Studio: right of the main display (1000, 0) \u2192 left of the main display (-500, 0)");
    // Only display 1 has a name in the map, so the others fall back to their number. rfind with
    // position 0 tests for a prefix.
    EXPECT_EQ(lines[1].rfind("Display 2: ", 0), 0u);
    EXPECT_EQ(lines[4], "and 2 more");
    request.changes.resize(4);
    EXPECT_EQ(confirmationLines(request, 4, {}).size(), 4u);
}

TEST(DisplayArrangementConfirmation, AlwaysAllowStore) {
    testing::MemoryDefaults defaults;
    // The explicit length is needed because the key holds a zero byte, at which a plain C string
    // would end.
    const std::string key("\x30\x59\x00\x01", 4);
    EXPECT_FALSE(isArrangementAlwaysAllowed("peer", key, defaults));
    // The setter takes the key first and the peer second, the reverse of the query above.
    setArrangementAlwaysAllowed(key, "peer", defaults);
    EXPECT_EQ(defaults.value("displayArrangementAlwaysAllow.v1")->dump(), R"({"peer":"MFkAAQ=="})");
    EXPECT_TRUE(isArrangementAlwaysAllowed("peer", key, defaults));
    EXPECT_FALSE(isArrangementAlwaysAllowed("peer", std::string("\x30\x59\x00\x02", 4), defaults))
        << "a new pairing's key no longer counts";
    EXPECT_FALSE(isArrangementAlwaysAllowed("peer", std::string(), defaults));
    EXPECT_FALSE(isArrangementAlwaysAllowed("peer", std::nullopt, defaults));
    // An empty key grants nothing, otherwise a peer without a key would match an entry that has
    // none either.
    setArrangementAlwaysAllowed(std::string(), "empty", defaults);
    EXPECT_FALSE(isArrangementAlwaysAllowed("empty", std::string(), defaults));

    // A real key's bytes go past 0x7f (here the start of a P-256 key's DER form).
    const std::string real("\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01", 13);
    setArrangementAlwaysAllowed(real, "ecdsa", defaults);
    EXPECT_TRUE(isArrangementAlwaysAllowed("ecdsa", real, defaults));
    EXPECT_FALSE(isArrangementAlwaysAllowed("ecdsa", std::string("\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x02", 13), defaults));

    // Setting no key withdraws the permission given earlier.
    setArrangementAlwaysAllowed(std::nullopt, "peer", defaults);
    EXPECT_FALSE(isArrangementAlwaysAllowed("peer", key, defaults));

    // A malformed store reads as not allowed and is rewritten from scratch.
    defaults.set("displayArrangementAlwaysAllow.v1", nlohmann::json{{"peer", 5}, {"other", "MFkAAQ=="}});
    EXPECT_FALSE(isArrangementAlwaysAllowed("peer", key, defaults));
    setArrangementAlwaysAllowed(key, "third", defaults);
    // One bad value spoils the whole store: the well-formed entry for "other" is gone too after
    // the next write.
    EXPECT_EQ(defaults.value("displayArrangementAlwaysAllow.v1")->dump(), R"({"third":"MFkAAQ=="})");
}

}  // namespace
}  // namespace velkora
