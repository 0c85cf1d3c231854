/*
 * Turns colour labels into names and JSON, and builds a ColourMetadata from one of three origins:
 * parsed VUI fields, a bare BGRA picture or FFmpeg's codec parameters. Each builder starts from a
 * default record and fills in what its origin states, so a field left absent or unset means
 * nothing was said. Integer codes become table cases through ColourCode::fromCode, which keeps a
 * code without a case as "other". No state is shared between calls.
 */
#include "diagnostics/colour/ColourMetadata.h"

namespace velkora {

// The enum's numeric value is the index, so the names here and in the overloads below must stand
// in their enum's declaration order; a new enumerator needs its name at the same place.
std::string_view rawName(ColourRange value) {
    constexpr std::array<std::string_view, 4> names{"unknown", "limited", "full", "notApplicable"};
    return names[size_t(value)];
}

std::string_view rawName(ColourSpaceModel value) {
    constexpr std::array<std::string_view, 6> names{"absent", "monochrome", "rgb", "cmyk", "lab", "other"};
    return names[size_t(value)];
}

std::string_view rawName(ColourSpaceName value) {
    constexpr std::array<std::string_view, 12> names{"absent", "unnamed", "unlisted", "srgb", "displayP3", "extendedSRGB",
                                                     "linearSRGB", "extendedLinearSRGB", "extendedDisplayP3", "itur709",
                                                     "itur2020", "adobeRGB1998"};
    return names[size_t(value)];
}

std::string_view rawName(ColourUnparsedReason value) {
    constexpr std::array<std::string_view, 9> names{"empty", "tooLarge", "notAnSPS", "truncated", "invalidValue", "exceedsBound",
                                                    "unsupportedLayer", "unsupportedCodec", "noParameterSet"};
    return names[size_t(value)];
}

nlohmann::json ColourVUI::toJSON() const {
    nlohmann::json out{{"codec", std::string(rawValue(codec))},
                       {"hasVUI", hasVUI},
                       {"videoSignalTypePresent", videoSignalTypePresent},
                       {"colourDescPresent", colourDescPresent}};
    // Tests presence, not the value: a declared limited range is written as false, an undeclared
    // one leaves the key out.
    if (fullRange) out["fullRange"] = *fullRange;
    if (primariesCode) out["primariesCode"] = *primariesCode;
    if (transferCode) out["transferCode"] = *transferCode;
    if (matrixCode) out["matrixCode"] = *matrixCode;
    out["chromaFormatIdc"] = chromaFormatIdc;
    out["bitDepth"] = bitDepth;
    return out;
}

nlohmann::json ColourMetadata::toJSON() const {
    nlohmann::json out{{"primaries", primaries.toJSON()},
                       {"transfer", transfer.toJSON()},
                       {"matrix", matrix.toJSON()},
                       {"range", std::string(rawName(range))},
                       {"format", format.toJSON()}};
    if (bitDepth) out["bitDepth"] = *bitDepth;
    if (iccPresent) out["iccPresent"] = *iccPresent;
    out["spaceModel"] = std::string(rawName(spaceModel));
    out["space"] = std::string(rawName(space));
    return out;
}

// Code 2 becomes the named case "unspecified" here, because the VUI stated it, while
// fromCodecParameters leaves it absent. Primaries code 9 gives "bt2020"; 3, which no case has,
// gives "other(3)". The pixel format and iccPresent keep their defaults.
ColourMetadata ColourMetadata::fromVUI(const ColourVUI& vui) {
    ColourMetadata out;
    if (vui.primariesCode) out.primaries = ColourPrimaries::fromCode(*vui.primariesCode);
    if (vui.transferCode) out.transfer = ColourTransfer::fromCode(*vui.transferCode);
    if (vui.matrixCode) out.matrix = ColourMatrix::fromCode(*vui.matrixCode);
    out.range = !vui.fullRange ? ColourRange::unknown : *vui.fullRange ? ColourRange::full : ColourRange::limited;
    out.bitDepth = vui.bitDepth;
    return out;
}

ColourMetadata ColourMetadata::bgraWithoutLabels() {
    ColourMetadata out;
    out.format = ColourPixelFormat::kind("bgra");
    out.range = ColourRange::notApplicable;
    out.bitDepth = 8;
    out.iccPresent = false;
    return out;
}

ColourMetadata ColourMetadata::fromCodecParameters(int primaries, int transfer, int matrix, int range, int bitsPerRawSample) {
    // FFmpeg's values are the H.273 code points; its "unspecified" (2) is a stream that states nothing.
    constexpr int kUnspecified = 2, kLimitedRange = 1, kFullRange = 2;
    ColourMetadata out;
    if (primaries != kUnspecified) out.primaries = ColourPrimaries::fromCode(primaries);
    if (transfer != kUnspecified) out.transfer = ColourTransfer::fromCode(transfer);
    if (matrix != kUnspecified) out.matrix = ColourMatrix::fromCode(matrix);
    // Here 2 means full range, unlike the 2 among the code points above; 0 and other values end as
    // unknown.
    out.range = range == kLimitedRange ? ColourRange::limited : range == kFullRange ? ColourRange::full : ColourRange::unknown;
    if (bitsPerRawSample > 0) out.bitDepth = bitsPerRawSample;
    out.iccPresent = false;
    return out;
}

}  // namespace velkora
