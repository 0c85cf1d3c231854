#pragma once
// Trimming of UTF-8 text by the Unicode white-space classes the version texts use.
#include <string>
#include <string_view>

namespace velkora {

enum class TrimSet {
    spacesAndTab,               // the space separators (general category Zs) and the tab
    whitespaceAndLineBreaks,    // the above, plus line feed, vertical tab, form feed, return, U+0085, U+2028, U+2029
};

std::string trimmed(std::string_view text, TrimSet set);

}  // namespace velkora
