#pragma once
// UTF-8 text, read and written in one place for the whole program, over ICU's own macros. Only well-formed
// UTF-8 is read as text: a stray continuation byte, a sequence cut short, an overlong form (C0 80 for
// U+0000), a surrogate and a value past U+10FFFF are each refused, never decoded into something else.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

struct Utf8CodePoint {
    char32_t code = 0;
    size_t start = 0;   // its first byte
    size_t length = 0;  // its bytes
    bool operator==(const Utf8CodePoint&) const = default;
};

// The code point that starts at `at`, or none where the bytes there are not a well-formed sequence.
std::optional<Utf8CodePoint> utf8CodePointAt(std::string_view text, size_t at);
// The code point that ends just before `end`, or none where the bytes before it are not one.
std::optional<Utf8CodePoint> utf8CodePointBefore(std::string_view text, size_t end);

bool isWellFormedUtf8(std::string_view text);

// The text as UTF-16 code units; none when it is not well-formed UTF-8.
std::optional<std::u16string> utf16FromUtf8(std::string_view utf8);

// Appends `code`, which must be a Unicode scalar value (not a surrogate, at most U+10FFFF); anything else
// appends U+FFFD.
void appendUtf8(std::string& out, char32_t code);

// `utf8` with every byte that does not start or continue a well-formed sequence replaced by U+FFFD.
std::string repairedUtf8(std::string_view utf8);

}  // namespace velkora
