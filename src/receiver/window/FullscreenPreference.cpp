/*
 * Keeps the choice as one stored boolean; reading falls back to true without storing it, so only
 * set() writes the key.
 */
#include "receiver/window/FullscreenPreference.h"

#include <nlohmann/json.hpp>

namespace velkora {

namespace {
constexpr const char* kKey = "receiverFullscreen";
}

bool FullscreenPreference::receiverFullscreenEnabled() const {
    auto stored = defaults_.value(kKey);
    return stored && stored->is_boolean() ? stored->get<bool>() : true;
}

void FullscreenPreference::set(bool fullscreen) { defaults_.setBool(kKey, fullscreen); }

}  // namespace velkora
