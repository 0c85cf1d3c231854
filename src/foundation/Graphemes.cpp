#include "foundation/Graphemes.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace velkora {
namespace {

// ASCII without a carriage return: one character a byte (only CR LF joins two ASCII bytes).
bool plainASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

// Lead bytes, for when ICU cannot be asked: never more characters than clusters would give.
std::vector<size_t> codePointStarts(std::string_view text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 || starts.empty()) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

}  // namespace

std::vector<size_t> graphemeStarts(std::string_view utf8) {
    if (plainASCII(utf8)) {
        std::vector<size_t> starts(utf8.size() + 1);
        for (size_t i = 0; i < starts.size(); ++i) starts[i] = i;
        return starts;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Over the UTF-8 bytes themselves: the boundaries are byte offsets, and bad bytes read as U+FFFD.
    std::unique_ptr<UText, decltype(&utext_close)> text(utext_openUTF8(nullptr, utf8.data(), int64_t(utf8.size()), &status),
                                                        utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), ubrk_close);
    if (U_SUCCESS(status)) ubrk_setUText(breaks.get(), text.get(), &status);
    if (U_FAILURE(status)) return codePointStarts(utf8);
    std::vector<size_t> starts;
    for (int32_t at = ubrk_first(breaks.get()); at != UBRK_DONE; at = ubrk_next(breaks.get())) starts.push_back(size_t(at));
    if (starts.empty() || starts.back() != utf8.size()) starts.push_back(utf8.size());
    return starts;
}

size_t graphemeCount(std::string_view utf8) {
    if (plainASCII(utf8)) return utf8.size();
    return graphemeStarts(utf8).size() - 1;
}

std::string firstGraphemes(std::string_view utf8, size_t count) {
    if (utf8.size() <= count) return std::string(utf8);  // every character takes a byte at least
    // A plain byte after the first `count` plain ones starts a character of its own: those are the
    // characters, whatever a long text holds further on.
    if (plainASCII(utf8.substr(0, count + 1))) return std::string(utf8.substr(0, count));
    const std::vector<size_t> starts = graphemeStarts(utf8);
    return std::string(count + 1 >= starts.size() ? utf8 : utf8.substr(0, starts[count]));
}

}  // namespace velkora
