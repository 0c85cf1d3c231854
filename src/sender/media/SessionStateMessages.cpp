#include "sender/media/SessionStateMessages.h"

namespace velkora {

std::string streamingPriorityStateText(StreamingPriority priority) {
    const char* value = priority == StreamingPriority::preferFPS       ? "preferFPS"
                        : priority == StreamingPriority::preferLatency ? "preferLatency"
                                                                       : "auto";
    return std::string(R"({"type":"streamingPriorityState","priority":")") + value + R"("})";
}

std::string streamingProfileStateText(StreamingProfile profile, std::optional<StreamingMode> mode,
                                      std::optional<int> customFrameRate) {
    std::string text = R"({"type":"streamingProfileState","profile":")" + std::string(rawValue(profile)) + '"';
    if (mode) text += std::string(R"(,"mode":")") + (*mode == StreamingMode::automatic ? "automatic" : "custom") + '"';
    if (customFrameRate) text += R"(,"customFrameRate":"fps)" + std::to_string(*customFrameRate) + '"';
    return text + "}";
}

}  // namespace velkora
