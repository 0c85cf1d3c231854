#pragma once
// The streaming choices a sender session is created with.
#include <cstdint>

namespace velkora {

enum class StreamingMode : uint8_t { automatic, custom };

// Selects the session's in-flight encode limit: balanced ("auto"), smoothness or latency.
enum class StreamingPriority : uint8_t { balanced, preferFPS, preferLatency };

}  // namespace velkora
