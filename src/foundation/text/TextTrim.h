#pragma once
// The one trim of text in the program: UTF-8 text without the Unicode white space at either end.
#include <string>
#include <string_view>

namespace velkora {

enum class TrimSet {
    spacesAndTab,               // the space separators (general category Zs) and the tab
    whitespaceAndLineBreaks,    // the above, plus line feed, vertical tab, form feed, return, U+0085, U+2028, U+2029
};

std::string trimmed(std::string_view text, TrimSet set = TrimSet::whitespaceAndLineBreaks);
std::string_view trimmedView(std::string_view text, TrimSet set = TrimSet::whitespaceAndLineBreaks);

}  // namespace velkora
