/*
 * Orders, compares, folds and classifies UTF-8 text, mostly by converting it to ICU's UTF-16
 * strings and back. Name ordering uses two collators kept per thread, so callers need no lock.
 * Where an ICU step is checked and fails, the answer is a plain one: byte order, not equal, or the
 * text unchanged. The letter, number and space tests look only at the first code point of what
 * they are given.
 */
#include "workspace/client/text/LocalizedText.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "foundation/text/Graphemes.h"

namespace velkora {
namespace {

// Gives null when ICU cannot make the collator; the comparison then goes by bytes.
std::unique_ptr<icu::Collator> makeNameCollator(bool numbersByValue) {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale reads as "en_US_POSIX", whose order is the bytes': names follow the root order then.
    const icu::Locale locale = std::string_view(icu::Locale::getDefault().getName()).find("POSIX") != std::string_view::npos
                                   ? icu::Locale::getRoot()
                                   : icu::Locale::getDefault();
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    // Secondary strength weighs base letters and accents but not case: "resume" equals "Resume"
    // and differs from "résumé".
    made->setStrength(icu::Collator::SECONDARY);
    if (numbersByValue) made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return made;
}

// The first call on a thread makes both collators, whichever is asked for, and fixes the default
// locale they follow there. The thread owns them, so the pointer must not be deleted or handed to
// another thread.
icu::Collator* nameCollator(bool numbersByValue) {
    // A collator's state is not shared between threads: each thread makes its own once.
    thread_local const std::unique_ptr<icu::Collator> plain = makeNameCollator(false);
    thread_local const std::unique_ptr<icu::Collator> numeric = makeNameCollator(true);
    return numbersByValue ? numeric.get() : plain.get();
}

// Empty text gives U_SENTINEL and ill-formed UTF-8 a negative value too, which is why the callers
// test `c >= 0` before asking for a class.
UChar32 firstCodePoint(std::string_view character) {
    if (character.empty()) return U_SENTINEL;
    int32_t at = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), at, int32_t(character.size()), c);
    return c;
}

}  // namespace

// Names that differ only in case give 0, so "Mail" and "mail" tie and a caller that needs a fixed
// order between them must break the tie.
int localizedCaseInsensitiveOrder(std::string_view a, std::string_view b, bool numbersByValue) {
    icu::Collator* collator = nameCollator(numbersByValue);
    if (!collator) return a < b ? -1 : (a == b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    const auto result = collator->compare(icu::UnicodeString::fromUTF8(a), icu::UnicodeString::fromUTF8(b), status);
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    auto ascii = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    };
    // Normalization leaves ASCII as it is, so two ASCII texts with different bytes cannot be
    // equivalent and need no conversion.
    if (ascii(a) && ascii(b)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    const icu::UnicodeString x = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
    const icu::UnicodeString y = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && x == y;
}

std::string foldedForSearch(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    // Decomposing comes first so that accents stand apart and can be dropped: "É" becomes "E" and
    // U+0301, the mark goes, and folding leaves "e".
    const icu::UnicodeString decomposed = decompose->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return std::string(text);
    // Accents are the combining marks the decomposition split off.
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        // A code point beyond U+FFFF takes two units; a step of one would read its second half
        // again.
        i += U16_LENGTH(c);
    }
    // Compatibility folding takes full- and half-width forms to their plain ones, case folding to lower case.
    icu::UnicodeString folded = fold->normalize(bare, status);
    if (U_FAILURE(status)) return std::string(text);
    // Case folding does not give lower case in every script: Cherokee folds to its capitals, which
    // this lowers.
    folded.toLower(icu::Locale::getRoot());
    std::string out;
    folded.toUTF8String(out);
    return out;
}

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    const auto starts = graphemeStarts(text);
    // The last start serves only as an end. Written as `i + 1 < size()`, the test also holds for
    // an empty list, where `size() - 1` would wrap around.
    for (size_t i = 0; i + 1 < starts.size(); ++i) out.emplace_back(text.substr(starts[i], starts[i + 1] - starts[i]));
    return out;
}

bool isLetterOrNumber(std::string_view character) {
    const UChar32 c = firstCodePoint(character);
    return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isWhiteSpace(std::string_view character) {
    const UChar32 c = firstCodePoint(character);
    return c >= 0 && u_isUWhiteSpace(c);
}

std::string upperCased(std::string_view character) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(character);
    // The root locale keeps "i" becoming "I" under a Turkish default too. The result can be longer
    // than the input: "ß" gives "SS".
    text.toUpper(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace velkora
