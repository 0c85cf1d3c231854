#pragma once
// The video codec a stream's diagnostics name.
#include <array>
#include <string_view>

#include "foundation/WireEnum.h"

namespace velkora {

enum class DiagnosticsCodec { h264, hevc, unknown };
template <>
struct WireEnumTraits<DiagnosticsCodec> {
    static constexpr std::array<std::string_view, 3> raw{"h264", "hevc", "unknown"};
};

}  // namespace velkora
