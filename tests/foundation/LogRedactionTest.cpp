/*
 * Runs texts through LogRedaction::redact and compares each result with the exact text expected. A
 * match keeps a short recognisable part and loses the rest, while text that only resembles an
 * address or identifier must come back byte for byte. The main table covers the kinds of match,
 * and the later tests stay close to the borders between a match and a near miss. Each call stands
 * alone, so cases can be added in any order.
 */
#include "foundation/loglines/LogRedaction.h"

#include <gtest/gtest.h>

using velkora::LogRedaction;

namespace {

struct Case {
    const char* input;
    const char* expected;
};

const Case kCases[] = {
    {"peer=6F9619FF-8B86-D011-B42D-00C04FD430C8 ready", "peer=6F9619FF\xE2\x80\xA6 ready"},
    {"id 6f9619ff-8b86-d011-b42d-00c04fd430c8", "id 6f9619ff\xE2\x80\xA6"},
    {"host mac-mini.tail1234.ts.net up", "host \xE2\x80\xA6.ts.net up"},
    {"host MAC-MINI.TAIL1234.TS.NET up", "host \xE2\x80\xA6.ts.net up"},
    {"fe80::1c2d:3e4f:5a6b:7c8d%en0", "fe80:\xE2\x80\xA6"},
    {"::1", ":\xE2\x80\xA6"},
    {"2001:db8:0:0:0:0:0:1", "2001:\xE2\x80\xA6"},
    {"192.168.1.20:9001", "192.x.x.x:9001"},
    {"100.64.0.7", "100.x.x.x"},
    {"0.0.0.1", "0.x.x.x"},
    {"127.0.0.1", "127.0.0.1"},
    {"0.0.0.0", "0.0.0.0"},
    {"300.1.1.1", "300.1.1.1"},
    {"00.0.0.0", "00.x.x.x"},
    {"version 1.2.3.4.5", "version 1.2.3.4.5"},
    {"::ffff:10.0.0.1", "::ffff:10.x.x.x"},
    {"a4:83:e7:12:34:56", "a4:\xE2\x80\xA6"},
    {"at 12:30:45 done", "at 12:30:45 done"},
    {"no address here", "no address here"},
    {"dial 10.0.0.5 and 10.0.0.6", "dial 10.x.x.x and 10.x.x.x"},
    {"relay a-b.example.com", "relay a-b.example.com"},
    {"invalid \xff\xfe utf8 10.1.2.3", "invalid \xff\xfe utf8 10.x.x.x"},
};

}  // namespace

TEST(LogRedaction, MatchesTheTable) {
    for (const auto& c : kCases) EXPECT_EQ(LogRedaction::redact(c.input), c.expected) << "input: " << c.input;
}

// Ten thousand hexadecimal digits without a dot, colon or hyphen: nothing in them may be taken for
// part of an address.
TEST(LogRedaction, ReturnsTextWithoutSeparatorsUnchanged) {
    std::string text(10000, 'a');
    text += " 1 2 3 ffff";
    EXPECT_EQ(LogRedaction::redact(text), text);
}

TEST(LogRedaction, SkippedExpressionsChangeNothing) {
    // Texts near the edge of each expression's precondition: redaction must match the full table's rules.
    const Case cases[] = {
        {"sessionDebug: frame 12 - took 4.2 ms", "sessionDebug: frame 12 - took 4.2 ms"},
        {"host a.TS.Net", "host \xE2\x80\xA6.ts.net"},
        {"host a.t\xC5\xBF.net", "host \xE2\x80\xA6.ts.net"},  // a long s folds to s
        {"ab::", "ab:\xE2\x80\xA6"},
        {"x ::a", "x :\xE2\x80\xA6"},
        {"v 1:2:3:4", "v 1:\xE2\x80\xA6"},
        {"12345678-1234-1234-1234-123456789abc", "12345678\xE2\x80\xA6"},
    };
    for (const auto& c : cases) EXPECT_EQ(LogRedaction::redact(c.input), c.expected) << "input: " << c.input;
}

// One digit decides here: 1234.1.1.1 has a part too long for an address, and an identifier whose
// last group has 8 digits instead of 12 stays whole.
TEST(LogRedaction, PreconditionEdges) {
    const Case cases[] = {
        {"fps=59.94 took 4.2 ms", "fps=59.94 took 4.2 ms"},
        {"1.2.3", "1.2.3"},
        {"a1.2.3.4", "a1.2.3.4"},
        {"1234.1.1.1", "1234.1.1.1"},
        {"x 10.1.1.1234", "x 10.1.1.1234"},
        {"12345678-1234-1234-1234-12345678", "12345678-1234-1234-1234-12345678"},
        {"id=12345678-1234-1234-1234-123456789abc.", "id=12345678\xE2\x80\xA6."},
    };
    for (const auto& c : cases) EXPECT_EQ(LogRedaction::redact(c.input), c.expected) << "input: " << c.input;
}
