#pragma once
// The streaming choices a sender session is created with.
#include <cstdint>

#include "adaptive/StreamingMode.h"

namespace velkora {

// Selects the session's in-flight encode limit: balanced ("auto"), smoothness or latency.
enum class StreamingPriority : uint8_t { balanced, preferFPS, preferLatency };

}  // namespace velkora
