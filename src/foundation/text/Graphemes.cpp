#include "foundation/text/Graphemes.h"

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

// ICU's character breaks over the UTF-8 bytes themselves: the boundaries are byte offsets, and bad bytes
// read as U+FFFD.
class CharacterBreaks {
public:
    explicit CharacterBreaks(std::string_view utf8)
        : text_(utext_openUTF8(nullptr, utf8.data(), int64_t(utf8.size()), &status_), utext_close),
          breaks_(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status_), ubrk_close) {
        if (U_SUCCESS(status_)) ubrk_setUText(breaks_.get(), text_.get(), &status_);
    }
    bool ready() const { return U_SUCCESS(status_); }
    UBreakIterator* get() const { return breaks_.get(); }

private:
    UErrorCode status_ = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> text_;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks_;
};

}  // namespace

std::vector<size_t> graphemeStarts(std::string_view utf8) {
    if (plainASCII(utf8)) {
        std::vector<size_t> starts(utf8.size() + 1);
        for (size_t i = 0; i < starts.size(); ++i) starts[i] = i;
        return starts;
    }
    const CharacterBreaks breaks(utf8);
    if (!breaks.ready()) return codePointStarts(utf8);
    std::vector<size_t> starts;
    for (int32_t at = ubrk_first(breaks.get()); at != UBRK_DONE; at = ubrk_next(breaks.get())) starts.push_back(size_t(at));
    if (starts.empty() || starts.back() != utf8.size()) starts.push_back(utf8.size());
    return starts;
}

std::string_view graphemesWithinBytes(std::string_view utf8, size_t bytes) {
    if (utf8.size() <= bytes) return utf8;
    if (plainASCII(utf8.substr(0, bytes + 1))) return utf8.substr(0, bytes);
    const CharacterBreaks breaks(utf8);
    if (!breaks.ready() || bytes >= size_t(INT32_MAX)) {
        const auto starts = codePointStarts(utf8);
        return utf8.substr(0, *std::prev(std::upper_bound(starts.begin(), starts.end(), bytes)));
    }
    // ICU moves an offset inside a code point back to its start before it looks for the boundary before
    // it, so the start of the code point that is cut may itself be the boundary wanted.
    int32_t at = ubrk_preceding(breaks.get(), int32_t(bytes) + 1);
    if (at == UBRK_DONE) at = 0;
    if (const int32_t next = ubrk_following(breaks.get(), at); next != UBRK_DONE && size_t(next) <= bytes) at = next;
    return utf8.substr(0, size_t(at));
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
