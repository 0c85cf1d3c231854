#pragma once
// A tool's text cut into lines at every newline character (line feed, vertical tab, form feed, carriage
// return, U+0085, U+2028, U+2029), empty pieces dropped; and a piece without the spaces and tabs around it.
#include <string_view>
#include <vector>

namespace velkora {

std::vector<std::string_view> textLines(std::string_view text);
std::string_view trimmedBlanks(std::string_view text);

}  // namespace velkora
