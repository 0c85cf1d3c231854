#pragma once
// The streaming state a sender repeats to its device: the priority and profile texts, written by hand
// so their bytes are fixed.
#include <optional>
#include <string>

#include "sender/video/FrameRatePolicy.h"
#include "sender/media/StreamingSettings.h"

namespace velkora {

// {"type":"streamingPriorityState","priority":"auto"|"preferFPS"|"preferLatency"}
std::string streamingPriorityStateText(StreamingPriority priority);
// {"type":"streamingProfileState","profile":...} then "mode" and "customFrameRate" ("fps30" ... "fps120")
// when given.
std::string streamingProfileStateText(StreamingProfile profile, std::optional<StreamingMode> mode,
                                      std::optional<int> customFrameRate);

}  // namespace velkora
