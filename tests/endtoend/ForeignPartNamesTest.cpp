// The walks' check of the programs' logs: which lines name another system's parts, and which of this
// system's own lines (its wire names, the JSON messages it quotes) it leaves alone.
#include "ForeignPartNames.h"

#include <gtest/gtest.h>

namespace velkora::testing {
namespace {

// Many of the unflagged lines are near misses of the flagged ones. In resolvedCGDisplayID, "CG"
// follows a lower-case letter and "Dis" comes after it, so it counts as an API name; CGroup fails
// because the "r" after "CG" is not upper-case, and NSAx9Q because a digit stands where the second
// lower-case letter must be. Case matters for words too: "stage manager" passes, "Stage Manager"
// does not.
TEST(ForeignPartNames, FlagsAnotherSystemsPartsAndLeavesThisSystemsOwnWords) {
    const struct {
        // The text as logged, so the escaped quotes stand for real ones: the scan for JSON starts
        // only at a brace directly followed by a quote.
        const char* line;
        // One matching entry anywhere outside the quoted JSON is enough to make this true.
        bool flagged;
    } cases[] = {
        // Another system's APIs, services, settings and words for the computer.
        {"virtual display never appeared in SCShareableContent \u2014 CG state: id=7", true},
        {"displayDebug: resolvedCGDisplayID=12", true},
        {"FATAL: VTCompressionSessionCreate failed (status -12905)", true},
        {"capture: SCStream stopped with an error", true},
        {"power: IOPMAssertionCreateWithName failed", true},
        {"window list: kCGWindowListOptionOnScreenOnly", true},
        {"pairing listener not started: local Keychain identity/install ID unavailable", true},
        {"Screen Recording permission granted", true},
        {"open System Settings to allow it", true},
        {"receiver mode started (advertising \"Mac\")", true},
        {"extend: the Mac's Retina display", true},
        {"A Thunderbolt cable between the two Macs.", true},
        {"stage manager: this desktop has no Stage Manager", true},
        {"routeDebug: resolved via local Bonjour", true},
        {"a message quoted after its prose: {\"type\":\"hello\"} on the Mac", true},
        // This system's own words.
        {"virtual display never appeared in the display listing \u2014 display server state: id=7", false},
        {"displayDebug: resolvedDisplayID=12", false},
        {"FATAL: libx264 encoder open failed (status -12905)", false},
        {"Screen Sharing permission granted", false},
        {"receiver mode started (advertising \"Linux computer\")", false},
        {"stage manager: mission control closed", false},
        {"accessibility: the bus answered", false},
        {"decoder: AVCodec h264 opened, AVFrame pool of 4", false},
        {"cgroup CGroup SCHED_IDLE CMakeLists VT1 NSS", false},
        {"pin sha256/+NSAx9Q/CGz1/VTq", false},
        // The wire's names, which hold the word only inside a longer name, and JSON the line quotes.
        {"control: lockMac refused (lockMacResult accessibility)", false},
        {"control: toMac clipboard, showOnMac window 12, macLockState locked", false},
        {"hello: {\"device\":\"Mac\",\"name\":\"Studio\",\"codecs\":[\"hevc\"]}", false},
        {"sent {\"type\":\"macLockState\",\"state\":{\"kind\":\"Mac\"}} to peer", false},
        {"received {\"type\":\"hello\",\"device\":\"Mac\",\"note\":\"a } in a \\\"string\\\"\"}", false},
        {"a message cut off at the end: {\"device\":\"Mac\",\"na", false},
        {"", false},
    };
    // An EXPECT lets the loop go on after a mismatch, so one run reports each wrong line with its
    // text.
    for (const auto& c : cases) EXPECT_EQ(namesForeignPart(c.line), c.flagged) << c.line;
}

TEST(ForeignPartNames, AWholeLogGivesItsFlaggedLinesInOrder) {
    // The third line holds "Mac" only inside its JSON, which is blanked before matching. The last
    // has no newline, so its end is taken from the log's size.
    const std::string log = "first line\n"
                            "Screen Recording permission missing\n"
                            "hello {\"device\":\"Mac\"}\n"
                            "CGDisplayIsOnline=false\n"
                            "last line without a newline on the Mac";
    // Comparing whole vectors checks order, number and text at once, and that the newlines are
    // stripped.
    EXPECT_EQ(linesNamingForeignParts(log), (std::vector<std::string>{"Screen Recording permission missing",
                                                                       "CGDisplayIsOnline=false",
                                                                       "last line without a newline on the Mac"}));
    EXPECT_TRUE(linesNamingForeignParts("").empty());
    // Two empty lines are looked at here, at offsets 0 and 1, and neither meets an entry; the
    // empty log above never enters the loop.
    EXPECT_TRUE(linesNamingForeignParts("\n\n").empty());
}

}  // namespace
}  // namespace velkora::testing
