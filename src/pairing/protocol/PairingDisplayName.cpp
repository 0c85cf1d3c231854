/*
 * Cleans announced names as Unicode scalars, not bytes: text is decoded, filtered and trimmed,
 * then encoded again and cut at 40 graphemes. The dialog text and the display name share this path
 * and differ only in what they do when nothing is left.
 */
#include "pairing/protocol/PairingDisplayName.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>
#include <vector>

#include "foundation/text/Graphemes.h"

namespace velkora {
namespace {

constexpr size_t kMaxDisplayCharacters = 40;

// Scalars of `text`; bytes that are not UTF-8 become U+FFFD.
std::u32string scalars(std::string_view text) {
    std::u32string out;
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    while (i < length) {
        UChar32 c;
        // U8_NEXT advances i itself and yields a negative value for ill-formed input, so the loop
        // always moves on.
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : char32_t(c));
    }
    return out;
}

std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        uint8_t buffer[4];
        int32_t n = 0;
        // Reset for each scalar, because U8_APPEND sets it on failure but never clears it.
        UBool error = false;
        U8_APPEND(buffer, n, 4, UChar32(c), error);
        if (!error) out.append(reinterpret_cast<char*>(buffer), size_t(n));
    }
    return out;
}

bool isWhitespaceOrNewline(char32_t c) {
    // Listed by hand because these are control, line or paragraph separators in Unicode, not space
    // separators.
    if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    return u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

// U+200C and U+200D are not in the list, so joined emoji stay whole. A tab inside a name is
// dropped, not replaced: "a", tab, "b" becomes "ab".
bool isDisallowed(char32_t c) {
    if (u_charType(UChar32(c)) == U_CONTROL_CHAR) return true;
    switch (c) {
    case 0x061C: case 0x200B: case 0x200E: case 0x200F: case 0x2028: case 0x2029: case 0x2060: case 0xFEFF:
        return true;
    default:
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
}

std::u32string_view trimmed(std::u32string_view text) {
    while (!text.empty() && isWhitespaceOrNewline(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhitespaceOrNewline(text.back())) text.remove_suffix(1);
    return text;
}

// Steps 1 to 3 of the display-name rule: drop disallowed scalars, trim, keep 40 characters.
std::string cleanedName(std::string_view name) {
    // Dropping comes before trimming, so a space behind an invisible mark is trimmed too; trimming
    // comes before the cut, so leading spaces do not use up the 40.
    std::u32string kept;
    for (char32_t c : scalars(name))
        if (!isDisallowed(c)) kept.push_back(c);
    return firstGraphemes(utf8(trimmed(kept)), kMaxDisplayCharacters);
}

}  // namespace

std::string trimmedPairingWhitespace(std::string_view text) {
    // Needs a name of its own, because trimmed returns a view into it.
    auto all = scalars(text);
    return utf8(trimmed(all));
}

std::string sanitizedDisplayName(std::string_view name) {
    auto cleaned = cleanedName(name);
    return cleaned.empty() ? std::string("Device") : cleaned;
}

std::string ownerAuthenticationReason(std::string_view name, bool updatesRemoteAddress) {
    // Uses cleanedName and not sanitizedDisplayName, so an empty name selects the wording without
    // quotes instead of quoting "Device".
    auto cleaned = cleanedName(name);
    if (cleaned.empty())
        return updatesRemoteAddress ? "Confirm that you want to update this device's remote address in Velkora."
                                    : "Confirm that you want to trust this device in Velkora.";
    return updatesRemoteAddress
               ? "Confirm that you want to update the remote address for \u201C" + cleaned + "\u201D in Velkora."
               : "Confirm that you want to trust \u201C" + cleaned + "\u201D in Velkora.";
}

}  // namespace velkora
