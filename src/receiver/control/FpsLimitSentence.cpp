/*
 * Compares the sender's two reported rates: 120 requested with 60 safe gives a sentence, while
 * equal rates give none.
 */
#include "receiver/control/FpsLimitSentence.h"

namespace velkora {

std::optional<std::string> fpsLimitSentence(const std::optional<MaxFPSStateUpdate>& update, const std::string& profileName) {
    if (!update || update->encoderSafeFPS >= update->requestedFPS) return std::nullopt;
    return profileName + " requests " + std::to_string(update->requestedFPS) + " FPS. Limited to " +
           std::to_string(update->encoderSafeFPS) + " FPS at this display size.";
}

}  // namespace velkora
