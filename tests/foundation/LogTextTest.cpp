// Text in a log line: what a peer or a caller passes can never break the line apart or reach the file
// as raw control bytes, and a long text is cut to its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/loglines/LogText.h"
#include "foundation/loglines/LogThrottle.h"

using namespace velkora;
using namespace std::string_literals;

namespace {

// std::string rather than a C string, so that a text can hold a NUL byte.
struct Escaping {
    const char* what;
    std::string text;
    std::string logged;
};

TEST(LogText, EscapesWhatCouldBreakALineAndLeavesTextAlone) {
    const Escaping table[] = {
        {"plain text", "bundle org.example.App", "bundle org.example.App"},
        {"newline", "id\nfake line", "id\\nfake line"},
        {"return", "id\rover", "id\\rover"},
        {"tab", "a\tb", "a\\tb"},
        {"NUL", "a\0b"s, "a\\u0000b"},
        {"other C0 controls", "\x01\x1b[2J\x1f", "\\u0001\\u001b[2J\\u001f"},
        {"DEL", "a\x7f", "a\\u007f"},
        {"C1 control (CSI)", "a\xC2\x9B" "2J", "a\\u009b2J"},
        {"line separator", "a\xE2\x80\xA8z", "a\\u2028z"},
        {"valid multibyte text", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
        {"stray continuation byte", "a\x80z", "a\\x80z"},
        {"byte that never starts UTF-8", "\xFF\xFE", "\\xff\\xfe"},
        {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
        {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"sequence cut short at the end", "ok\xE2\x82", "ok\\xe2\\x82"},
        {"backslash", "C:\\dir", "C:\\\\dir"},
        {"a backslash and an n are no line break", "id\\nfake line", "id\\\\nfake line"},
        {"right-to-left override", "file\xE2\x80\xAEtxt.exe", "file\\u202etxt.exe"},
        {"every embedding and override", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d"},
        {"every isolate", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
        {"the marks beside them stay", "\xE2\x80\x8F\xE2\x80\xAF\xE2\x81\xAA", "\xE2\x80\x8F\xE2\x80\xAF\xE2\x81\xAA"},
    };
    for (const auto& row : table) EXPECT_EQ(logging::escapedLogText(row.text), row.logged) << row.what;
}

TEST(LogText, ALongTextIsCutOnAWholeCharacterOrEscape) {
    struct Cut {
        const char* what;
        std::string text;
        size_t bound;
        std::string logged;
    };
    const std::string marker(logging::kCutMarker);
    // The bound counts bytes after escaping, and the marker comes on top of it. With a bound of 3,
    // "ab" plus the two-byte escape of a newline would be 4, so the cut falls after "ab". The
    // escape of 0xFF takes four bytes, so only "a" fits.
    const Cut table[] = {
        {"fits exactly", "abcd", 4, "abcd"},
        {"one byte over", "abcde", 4, "abcd" + marker},
        {"an escape is never split", "ab\ncd", 3, "ab" + marker},
        {"a character is never split", "a\xC3\xA9z", 2, "a" + marker},
        {"an invalid byte's escape is never split", "a\xFF", 3, "a" + marker},
    };
    for (const auto& row : table) EXPECT_EQ(logging::escapedLogText(row.text, row.bound), row.logged) << row.what;

    const std::string huge(20 * logging::kMaxMessageBytes, 'x');
    // Called without a bound, the function applies kMaxMessageBytes, so even callers that give
    // none get a limited text.
    const std::string logged = logging::escapedLogText(huge);
    EXPECT_EQ(logged.size(), logging::kMaxMessageBytes + marker.size());
    EXPECT_TRUE(logged.ends_with(marker));
}

// Flushes first, so what the caller has just logged is in the text returned.
std::string currentLog() {
    logging::flush();
    std::ifstream in(logging::logDirectory() / "ferrowinkle.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LogText, EveryMessageReachesTheFileAndStandardOutputAsOneBoundedLine) {
    // Other tests write to the same log, so only what lies beyond this offset belongs to this one.
    const size_t before = currentLog().size();
    ::testing::internal::CaptureStdout();
    // The text imitates a second, stamped log line and holds a NUL. The s suffix keeps what
    // follows the NUL; as a C string the text would end there.
    log("device bundle com.example\n[00:00:00.000] pairing: approved forged\0tail"s);
    log("device stats " + std::string(1'000'000, 'y'));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::string written = currentLog().substr(before);
    for (const std::string& text : {printed, written}) {
        // Two calls must give exactly two line breaks. This is an assertion because the code below
        // splits the text at the first of them.
        ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text.substr(0, 200);
        EXPECT_EQ(text.find('\0'), std::string::npos);
        const std::string first = text.substr(0, text.find('\n'));
        EXPECT_TRUE(first.ends_with("device bundle com.example\\n[00:00:00.000] pairing: approved forged\\u0000tail"))
            << first;
        const std::string second = text.substr(first.size() + 1);
        // The largest possible line: 15 bytes of stamp, the message at its bound, the marker and
        // the newline.
        EXPECT_LE(second.size(), 15 + logging::kMaxMessageBytes + logging::kCutMarker.size() + 1);
        EXPECT_TRUE(second.ends_with(std::string(logging::kCutMarker) + "\n"));
    }
}

// Lines logged while a peer's message is handled keep to the budget of its kind, an inner message's to its
// own; lines with no message behind them are all logged; and the first line of a new window counts those
// left out, after the cut of a long line too.
TEST(LogText, LinesLoggedWhileAPeersMessageIsHandledKeepToItsBudget) {
    // Two lines per kind in ten seconds. The times given to the scopes decide the window, so the
    // test does not have to wait.
    PeerLineBudget budget(2, 10.0);
    const size_t before = currentLog().size();
    {
        const logging::PeerMessageScope ping(budget, "ping", 100);
        for (int i = 0; i < 5; ++i) log("scoped line " + std::to_string(i));
        {
            // While this scope lives, lines count against "clip". When it ends, "ping" applies
            // again with its two lines already spent, so the line after it is left out.
            const logging::PeerMessageScope clip(budget, "clip", 100);
            log("inner line");
        }
        log("scoped line after the inner one");
    }
    log("a line of no message");
    {
        // Ten seconds after the window began at 100, a new one opens. Its first line reports four
        // left out: three from the loop and the one after the inner scope.
        const logging::PeerMessageScope ping(budget, "ping", 110);
        log("next window " + std::string(100'000, 'y'));
    }
    std::istringstream written(currentLog().substr(before));
    std::vector<std::string> lines;
    // Removes the stamp, whose time is not known in advance, by starting just after the first "]
    // ".
    for (std::string line; std::getline(written, line);) lines.push_back(line.substr(line.find("] ") + 2));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "scoped line 0");
    EXPECT_EQ(lines[1], "scoped line 1");
    EXPECT_EQ(lines[2], "inner line");
    EXPECT_EQ(lines[3], "a line of no message");
    EXPECT_TRUE(lines[4].starts_with("next window yyy")) << lines[4].substr(0, 40);
    // The count follows the cut marker, so it is added after the message has been cut and cannot
    // be lost with the tail.
    EXPECT_TRUE(lines[4].ends_with(std::string(logging::kCutMarker) + " (4 more since the last report)"))
        << lines[4].substr(lines[4].size() - 60);
}

}  // namespace
