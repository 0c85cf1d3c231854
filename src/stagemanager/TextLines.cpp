#include "stagemanager/TextLines.h"

namespace velkora {

namespace {

// The length of the newline character at `text[i]`, or 0.
size_t newlineAt(std::string_view text, size_t i) {
    const char c = text[i];
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    // Only the two lead bytes can start a longer newline: every other byte is passed with one comparison.
    if (c == '\xC2') return text.substr(i, 2) == "\xC2\x85" ? 2 : 0;
    if (c == '\xE2') return text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9" ? 3 : 0;
    return 0;
}

}  // namespace

std::vector<std::string_view> textLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size();) {
        if (const size_t length = newlineAt(text, i)) {
            if (i > start) lines.push_back(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string_view trimmedBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace velkora
