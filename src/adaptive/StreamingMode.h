#pragma once
// Whether adaptive streaming may choose the stream's raster, bit rate and frame rate (automatic) or the
// user's own choice stands (custom).
#include <cstdint>

namespace velkora {

enum class StreamingMode : uint8_t { automatic, custom };

}  // namespace velkora
