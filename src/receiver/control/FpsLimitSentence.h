#pragma once
// The sentence the receiver's settings show when the sender limits the frame rate below what the
// streaming profile asks for.
#include <optional>
#include <string>

#include "wire/StreamStateMessages.h"

namespace velkora {

// None without an update, or when the encoder-safe rate is not below the requested one.
std::optional<std::string> fpsLimitSentence(const std::optional<MaxFPSStateUpdate>& update, const std::string& profileName);

}  // namespace velkora
