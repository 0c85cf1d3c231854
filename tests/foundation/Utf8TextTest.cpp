// The program's one UTF-8 reader: the ill-formed inputs that decoders of its own once took as text (an
// overlong NUL, a surrogate, a value past U+10FFFF, a sequence cut short) are refused everywhere it is used.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/text/Utf8Text.h"

namespace velkora::testing {
namespace {

TEST(Utf8Text, OnlyWellFormedSequencesAreReadAsText) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<char32_t> first;  // the code point at 0, when the text starts with one
        bool wellFormed;
        std::string repaired;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"ASCII", "a", U'a', true, "a"},
        {"a NUL byte", std::string(1, '\0'), U'\0', true, std::string(1, '\0')},
        {"two bytes", "\xC3\xA9", U'\u00E9', true, "\xC3\xA9"},
        {"four bytes, the last scalar", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', true, "\xF4\x8F\xBF\xBF"},
        {"an overlong NUL", "\xC0\x80", std::nullopt, false, replacement + replacement},
        {"an overlong space", "\xE0\x80\xA0", std::nullopt, false, replacement + replacement + replacement},
        {"a surrogate", "\xED\xA0\x80", std::nullopt, false, replacement + replacement + replacement},
        {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, false, replacement + replacement + replacement + replacement},
        {"a stray continuation byte", "\x80" "a", std::nullopt, false, replacement + "a"},
        {"a sequence cut short", "\xE2\x82", std::nullopt, false, replacement + replacement},
        {"a lead byte before ASCII", "\xC3" "a", std::nullopt, false, replacement + "a"},
        {"0xFF", "\xFF", std::nullopt, false, replacement},
    };
    for (const auto& c : cases) {
        const auto point = utf8CodePointAt(c.text, 0);
        EXPECT_EQ(point ? std::optional<char32_t>(point->code) : std::nullopt, c.first) << c.name;
        EXPECT_EQ(isWellFormedUtf8(c.text), c.wellFormed) << c.name;
        EXPECT_EQ(utf16FromUtf8(c.text).has_value(), c.wellFormed) << c.name;
        EXPECT_EQ(repairedUtf8(c.text), c.repaired) << c.name;
    }
}

TEST(Utf8Text, CodePointsAreReadForwardAndBackAndWrittenAsUtf8AndUtf16) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, é, €, 😀
    std::vector<char32_t> forward;
    for (size_t at = 0; at < text.size();) {
        const auto point = utf8CodePointAt(text, at);
        ASSERT_TRUE(point) << at;
        forward.push_back(point->code);
        at += point->length;
    }
    EXPECT_EQ(forward, (std::vector<char32_t>{U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}));
    EXPECT_EQ(utf8CodePointBefore(text, text.size()), (Utf8CodePoint{U'\U0001F600', 6, 4}));
    EXPECT_EQ(utf8CodePointBefore(text, 6), (Utf8CodePoint{U'\u20AC', 3, 3}));
    EXPECT_EQ(utf8CodePointBefore("a\x80", 2), std::nullopt);
    EXPECT_EQ(utf16FromUtf8(text), std::u16string(u"a\u00E9\u20AC\U0001F600"));
    std::string written;
    for (const char32_t code : forward) appendUtf8(written, code);
    appendUtf8(written, 0xD800);
    EXPECT_EQ(written, text + "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velkora::testing
