#pragma once
// The computer's answer to an accepted hello: its protocol versions, whether the privacy shield covers
// the session, the user's name when the owner allows it, the transports and the features the device may
// offer its user.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "foundation/UserDefaults.h"

namespace velkora {

inline constexpr int kSenderProtocolVersion = 23;
inline constexpr int kLowestServedProtocolVersion = 1;

// The features in the order sent; the window features only while window streaming is allowed, the text
// caret only where the platform follows it.
std::vector<std::string> welcomeFeatures(bool windowStreamingAllowed, bool textCaretFollowed);

// "allowWindowStreaming": true when unset or not a Boolean.
bool allowsWindowStreaming(const UserDefaults& defaults);
// "privacyShield.remote" (true when unset or not a Boolean) for a remote session, else
// "privacyShield.local" (false when unset or not a Boolean).
bool privacyShieldEnabledForSession(const UserDefaults& defaults, bool remoteSession);

struct WelcomeFacts {
    bool privacyShield = false;
    std::optional<std::string> user;
    bool windowStreamingAllowed = true;
    bool textCaretFollowed = false;
};
nlohmann::ordered_json makeWelcomeMessage(const WelcomeFacts& facts);

}  // namespace velkora
