// Characters as a person sees them: flags, emoji joined by zero-width joiners, letters with combining
// marks and Hangul syllables each count as one, and a cut never splits one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/text/Graphemes.h"

namespace velkora::testing {
namespace {

TEST(Graphemes, ClustersCountAsOneAndCutsKeepThemWhole) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<size_t> starts;
    };
    const std::string france = "\U0001F1EB\U0001F1F7", germany = "\U0001F1E9\U0001F1EA";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string waving = "\U0001F44B\U0001F3FD";  // with a skin tone
    const std::string accented = "e\u0301\u0323";
    const std::string jamo = "\u1100\u1161\u11A8", syllable = "\uAC01";
    const std::string devanagari = "\u0937\u093F";  // a consonant with its vowel sign
    const std::vector<Case> cases = {
        {"empty", "", {0}},
        {"plain ASCII", "ab", {0, 1, 2}},
        {"return and line feed", "a\r\nb", {0, 1, 3, 4}},
        {"two flags", france + germany, {0, 8, 16}},
        {"a family joined by zero-width joiners", "x" + family + "y", {0, 1, 1 + family.size(), 2 + family.size()}},
        {"an emoji with a skin tone", waving + "!", {0, waving.size(), waving.size() + 1}},
        {"a letter with two combining marks", accented + "a", {0, accented.size(), accented.size() + 1}},
        {"Hangul from jamo, then a syllable", jamo + syllable, {0, jamo.size(), jamo.size() + syllable.size()}},
        {"a consonant with its vowel sign", devanagari + "a", {0, devanagari.size(), devanagari.size() + 1}},
        {"a byte that is not UTF-8", "a\xff" "b", {0, 1, 2, 3}},
        // Plain bytes first: the cut after them must still see what joins the last of them.
        {"plain ASCII, then a combining mark on its last letter", "abc\u0301", {0, 1, 2, 5}},
        {"plain ASCII, then a return and line feed", "ab\r\nc", {0, 1, 2, 4, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeStarts(c.text), c.starts) << c.name;
        EXPECT_EQ(graphemeCount(c.text), c.starts.size() - 1) << c.name;
        for (size_t count = 0; count < c.starts.size() + 1; ++count) {
            const size_t end = count < c.starts.size() ? c.starts[count] : c.text.size();
            EXPECT_EQ(firstGraphemes(c.text, count), c.text.substr(0, end)) << c.name << ", first " << count;
        }
        // A cut to a number of bytes keeps the whole characters that fit.
        for (size_t bytes = 0; bytes <= c.text.size() + 1; ++bytes) {
            const size_t end = *std::prev(std::upper_bound(c.starts.begin(), c.starts.end(), bytes));
            EXPECT_EQ(graphemesWithinBytes(c.text, bytes), c.text.substr(0, end)) << c.name << ", within " << bytes;
        }
    }
}

}  // namespace
}  // namespace velkora::testing
