#pragma once
// How a sender session captures: a copy of a physical display, an extra (virtual) display, or chosen
// windows. Persisted and sent by its raw value.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/CaptureMode.h"
#include "foundation/WireEnum.h"

namespace velkora {

template <>
struct WireEnumTraits<CaptureMode> {
    static constexpr std::array<std::string_view, 3> raw{"mirror", "extend", "window"};
};

// The mode's title as the owner reads it: "Mirror", "Extend", "Windows".
std::string localizedTitle(CaptureMode mode);

}  // namespace velkora
