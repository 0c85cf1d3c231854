#include "stagemanager/TextLines.h"

#include "foundation/text/TextTrim.h"

namespace velkora {

namespace {

// The length of the newline character at `text[i]`, or 0. Read through the bytes themselves: a tool may
// print megabytes, and every byte passes here.
size_t newlineAt(const char* text, size_t size, size_t i) {
    const char c = text[i];
    // No byte above the carriage return (13) and below the first lead byte of a longer newline (0xC2) is
    // one: printable ASCII and most of UTF-8's other bytes are passed with two comparisons.
    if (static_cast<unsigned char>(c) > 0x0D && static_cast<unsigned char>(c) < 0xC2) return 0;
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    if (c == '\xC2') return size - i >= 2 && text[i + 1] == '\x85' ? 2 : 0;
    if (c == '\xE2') return size - i >= 3 && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9') ? 3 : 0;
    return 0;
}

}  // namespace

std::vector<std::string_view> textLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    const char* const bytes = text.data();
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        if (const size_t length = newlineAt(bytes, size, i)) {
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

std::string_view trimmedBlanks(std::string_view text) { return trimmedView(text, TrimSet::spacesAndTab); }

}  // namespace velkora
