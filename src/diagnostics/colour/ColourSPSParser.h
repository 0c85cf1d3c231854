#pragma once
// Reads an H.264 or HEVC sequence parameter set just far enough to reach the colour fields at the start of
// its VUI, and finds the first such set among a stream's parameter sets. Bounded: a set of at most 4096
// bytes, at most 8 sets looked at, never a bit past the input; the first problem met is the one reported.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "diagnostics/colour/ColourMetadata.h"

namespace velkora::ColourSPSParser {

inline constexpr size_t kMaxParameterSetBytes = 4096;
inline constexpr size_t kMaxParameterSets = 8;

// One parameter set, a NAL unit with or without a leading Annex B start code.
std::variant<ColourVUI, ColourUnparsedReason> parse(std::string_view parameterSet, DiagnosticsCodec codec);
// The first SPS among the parameter sets of `extradata` (an Annex B run of NAL units, or an avcC or hvcC
// configuration record), with its codec; none when the first 8 sets hold none.
std::optional<std::pair<std::string_view, DiagnosticsCodec>> firstSPS(std::string_view extradata, DiagnosticsCodec codec);

}  // namespace velkora::ColourSPSParser
