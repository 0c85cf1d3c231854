#pragma once
// Characters as a person sees them: the grapheme clusters of UTF-8 text by ICU's character break rules, so
// a flag, an emoji joined by zero-width joiners, a letter with its combining marks and a Hangul syllable
// made of jamo each count as one and are never cut in two. A byte that is not UTF-8 counts as one
// character. Every count or cut of characters in the program goes through here.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

// Byte offsets where the characters of `utf8` start, then its size.
std::vector<size_t> graphemeStarts(std::string_view utf8);
size_t graphemeCount(std::string_view utf8);
// The first `count` characters of `utf8` (all of it when it has no more).
std::string firstGraphemes(std::string_view utf8, size_t count);
// The longest start of `utf8` made of whole characters that takes at most `bytes` bytes.
std::string_view graphemesWithinBytes(std::string_view utf8, size_t bytes);

}  // namespace velkora
