#pragma once
// The colour labels of one stage of a stream, as read, never judged: what the captured picture says of
// itself, what a codec's parameters declare and what a sequence parameter set's video usability
// information (VUI) declares. Primaries, transfer, matrix and pixel format are each one of a fixed list of
// named cases or another code ("other", with its code); their code points are those of ITU-T H.273.
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/DiagnosticsCodec.h"
#include "foundation/Result.h"

namespace velkora {

// One code-point list: its named kinds in order and the H.273 code of each (-1: no code reaches it).
struct ColourPrimariesTable {
    static constexpr std::array<std::string_view, 14> kinds{"absent", "unspecified", "bt709", "bt470m", "bt470bg", "smpte170m", "smpte240m",
                                                            "genericFilm", "bt2020", "smpte428", "dciP3", "displayP3", "ebu3213", "p22"};
    static constexpr std::array<int, 14> codes{-1, 2, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 22, -1};
};
struct ColourTransferTable {
    static constexpr std::array<std::string_view, 15> kinds{"absent", "unspecified", "bt709", "gamma22", "gamma28",
                                                            "smpte170m", "smpte240m", "linear", "srgb", "bt2020Ten",
                                                            "bt2020Twelve", "pq", "smpte428", "hlg", "useGamma"};
    static constexpr std::array<int, 15> codes{-1, 2, 1, 4, 5, 6, 7, 8, 13, 14, 15, 16, 17, 18, -1};
};
struct ColourMatrixTable {
    static constexpr std::array<std::string_view, 11> kinds{"absent", "unspecified", "identity", "bt709", "fcc", "bt470bg",
                                                            "smpte170m", "smpte240m", "ycgco", "bt2020Ncl", "bt2020Cl"};
    static constexpr std::array<int, 11> codes{-1, 2, 0, 1, 4, 5, 6, 7, 8, 9, 10};
};
struct ColourPixelFormatTable {
    static constexpr std::array<std::string_view, 6> kinds{"absent", "nv12VideoRange", "nv12FullRange", "bgra", "p010VideoRange", "p010FullRange"};
    static constexpr std::array<int, 6> codes{-1, -1, -1, -1, -1, -1};
};

template <class Table>
struct ColourCode {
    int named = 0;       // index into the table's kinds; -1: another code
    int64_t other = 0;   // that code

    static ColourCode kind(std::string_view name) {
        for (size_t i = 0; i < Table::kinds.size(); ++i)
            if (Table::kinds[i] == name) return {int(i), 0};
        return {-1, -1};
    }
    static ColourCode otherCode(int64_t code) { return {-1, code}; }
    static ColourCode absent() { return {0, 0}; }
    // A code point to its case; a code no case has is "other".
    static ColourCode fromCode(int64_t code) {
        for (size_t i = 0; i < Table::codes.size(); ++i)
            if (Table::codes[i] >= 0 && Table::codes[i] == code) return {int(i), 0};
        return otherCode(code);
    }
    bool isOther() const { return named < 0; }
    bool is(std::string_view name) const { return !isOther() && Table::kinds[size_t(named)] == name; }
    std::string_view kindName() const { return isOther() ? std::string_view("other") : Table::kinds[size_t(named)]; }
    // The kind, or "other(<code>)".
    std::string text() const { return isOther() ? "other(" + std::to_string(other) + ")" : std::string(kindName()); }
    nlohmann::json toJSON() const {
        nlohmann::json out{{"kind", std::string(kindName())}};
        if (isOther()) out["code"] = other;
        return out;
    }
    // "kind" is required; "other" needs an integer "code". An unknown kind fails with "unknown colour kind".
    static Result<ColourCode> fromJSON(const nlohmann::json& value) {
        if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string()) return failure("no colour kind");
        const std::string& name = value["kind"].get_ref<const std::string&>();
        if (name == "other") {
            const auto code = value.find("code");
            if (code == value.end() || !code->is_number_integer()) return failure("no colour code");
            return otherCode(code->template get<int64_t>());
        }
        const ColourCode found = kind(name);
        if (found.isOther()) return failure("unknown colour kind");
        return found;
    }
    bool operator==(const ColourCode& o) const { return named == o.named && (named >= 0 || other == o.other); }
};

using ColourPrimaries = ColourCode<ColourPrimariesTable>;
using ColourTransfer = ColourCode<ColourTransferTable>;
using ColourMatrix = ColourCode<ColourMatrixTable>;
using ColourPixelFormat = ColourCode<ColourPixelFormatTable>;

enum class ColourRange { unknown, limited, full, notApplicable };
enum class ColourSpaceModel { absent, monochrome, rgb, cmyk, lab, other };
enum class ColourSpaceName { absent, unnamed, unlisted, srgb, displayP3, extendedSRGB, linearSRGB, extendedLinearSRGB,
                             extendedDisplayP3, itur709, itur2020, adobeRGB1998 };
enum class ColourUnparsedReason { empty, tooLarge, notAnSPS, truncated, invalidValue, exceedsBound, unsupportedLayer,
                                  unsupportedCodec, noParameterSet };
std::string_view rawName(ColourRange value);
std::string_view rawName(ColourSpaceModel value);
std::string_view rawName(ColourSpaceName value);
std::string_view rawName(ColourUnparsedReason value);

// What one sequence parameter set declares.
struct ColourVUI {
    DiagnosticsCodec codec = DiagnosticsCodec::h264;
    bool hasVUI = false;
    bool videoSignalTypePresent = false;
    bool colourDescPresent = false;
    std::optional<bool> fullRange;
    std::optional<int> primariesCode, transferCode, matrixCode;
    int chromaFormatIdc = 1;
    int bitDepth = 8;
    bool operator==(const ColourVUI&) const = default;
    nlohmann::json toJSON() const;
};

struct ColourMetadata {
    ColourPrimaries primaries = ColourPrimaries::absent();
    ColourTransfer transfer = ColourTransfer::absent();
    ColourMatrix matrix = ColourMatrix::absent();
    ColourRange range = ColourRange::unknown;
    ColourPixelFormat format = ColourPixelFormat::absent();
    std::optional<int> bitDepth;
    std::optional<bool> iccPresent;
    ColourSpaceModel spaceModel = ColourSpaceModel::absent;
    ColourSpaceName space = ColourSpaceName::absent;
    bool operator==(const ColourMetadata&) const = default;
    nlohmann::json toJSON() const;

    static ColourMetadata fromVUI(const ColourVUI& vui);
    // A captured picture in 32-bit BGRA, with no colour labels of its own (what X11 and the screen-cast
    // streams give).
    static ColourMetadata bgraWithoutLabels();
    // A codec's parameters as FFmpeg describes a stream: the H.273 codes it carries ("unspecified" there
    // means none was stated), its range and its bits per sample (0: not said).
    static ColourMetadata fromCodecParameters(int primaries, int transfer, int matrix, int range, int bitsPerRawSample);
};

}  // namespace velkora
