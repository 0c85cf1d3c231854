#pragma once
// The text services the picker and the app list rely on, from ICU: a person's order of names (the user's
// locale, case ignored, accents kept), text folded for searching (case, accents and width ignored), and
// the letter, digit and space classes of a user-perceived character, and canonical equivalence. Any thread.
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

// -1, 0 or 1 as `a` orders before, with or after `b`; with `numbersByValue`, "File 9" before "File 10".
int localizedCaseInsensitiveOrder(std::string_view a, std::string_view b, bool numbersByValue = false);

// Whether the two texts are canonically equivalent: the same characters, however composed (a Hangul
// syllable and its jamo, "é" and "e" with a combining accent).
bool canonicallyEqual(std::string_view a, std::string_view b);

// `text` with case, accents and full- or half-width forms folded away, in lower case.
std::string foldedForSearch(std::string_view text);

// The user-perceived characters of UTF-8 text.
std::vector<std::string> characters(std::string_view text);
// Whether the character (one grapheme) starts with a letter or a number, or is white space.
bool isLetterOrNumber(std::string_view character);
bool isWhiteSpace(std::string_view character);
// The character in upper case, by the rules of no particular language.
std::string upperCased(std::string_view character);

}  // namespace velkora
