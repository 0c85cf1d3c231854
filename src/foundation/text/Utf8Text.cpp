#include "foundation/text/Utf8Text.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace velkora {

namespace {

const uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

}  // namespace

std::optional<Utf8CodePoint> utf8CodePointAt(std::string_view text, size_t at) {
    if (at >= text.size()) return std::nullopt;
    const auto length = int32_t(std::min(text.size(), size_t(INT32_MAX)));
    auto i = int32_t(at);
    UChar32 code = 0;
    U8_NEXT(bytesOf(text), i, length, code);
    if (code < 0) return std::nullopt;
    return Utf8CodePoint{char32_t(code), at, size_t(i) - at};
}

std::optional<Utf8CodePoint> utf8CodePointBefore(std::string_view text, size_t end) {
    if (end == 0 || end > text.size()) return std::nullopt;
    auto i = int32_t(std::min(end, size_t(INT32_MAX)));
    UChar32 code = 0;
    U8_PREV(bytesOf(text), 0, i, code);
    if (code < 0) return std::nullopt;
    return Utf8CodePoint{char32_t(code), size_t(i), end - size_t(i)};
}

bool isWellFormedUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const auto point = utf8CodePointAt(text, at);
        if (!point) return false;
        at += point->length;
    }
    return true;
}

std::optional<std::u16string> utf16FromUtf8(std::string_view utf8) {
    if (utf8.size() > size_t(INT32_MAX)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, utf8.data(), int32_t(utf8.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::u16string out(size_t(units), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), units, nullptr, utf8.data(), int32_t(utf8.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

void appendUtf8(std::string& out, char32_t code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    uint8_t bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, UChar32(code));
    out.append(reinterpret_cast<const char*>(bytes), size_t(length));
}

std::string repairedUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        if (const auto point = utf8CodePointAt(utf8, at)) {
            out.append(utf8.substr(at, point->length));
            at += point->length;
        } else {
            out += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return out;
}

}  // namespace velkora
