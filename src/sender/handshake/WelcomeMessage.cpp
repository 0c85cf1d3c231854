#include "sender/handshake/WelcomeMessage.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace velkora {

std::vector<std::string> welcomeFeatures(bool windowStreamingAllowed, bool textCaretFollowed) {
    struct Feature {
        const char* name;
        bool windowOnly;
    };
    static constexpr Feature kFeatures[] = {
        {"window", true},           {"textCaret", false},        {"files", false},
        {"clipboard", false},       {"lockMac", false},          {"menus", true},
        {"windowClose", true},      {"windowFloat", true},       {"floatLift", true},
        {"windowFrame", true},      {"displayArrange", true},    {"overviewPane", true},
        {"remoteEndpoints", false}, {"exactKeyModifiers", false}, {"macLockState", false},
        {"lockScreenControl", false}, {"restoreOffscreenWindow", true}, {"trackpadLayout", false},
        {"scrollAtCursor", false},  {"preserveCaptureMode", false},
    };
    std::vector<std::string> out;
    for (const auto& feature : kFeatures)
        if ((windowStreamingAllowed || !feature.windowOnly) && (textCaretFollowed || feature.name != std::string_view("textCaret")))
            out.emplace_back(feature.name);
    return out;
}

bool allowsWindowStreaming(const UserDefaults& defaults) { return defaults.boolean("allowWindowStreaming", true); }

bool privacyShieldEnabledForSession(const UserDefaults& defaults, bool remoteSession) {
    return remoteSession ? defaults.boolean("privacyShield.remote", true) : defaults.boolean("privacyShield.local", false);
}

nlohmann::ordered_json makeWelcomeMessage(const WelcomeFacts& facts) {
    nlohmann::ordered_json message;
    message["type"] = "welcome";
    message["pv"] = kSenderProtocolVersion;
    message["min"] = kLowestServedProtocolVersion;
    message["privacyShield"] = facts.privacyShield;
    if (facts.user) message["user"] = *facts.user;
    message["transports"] = {"tcp", "quic"};
    message["qv"] = 1;
    message["features"] = welcomeFeatures(facts.windowStreamingAllowed, facts.textCaretFollowed);
    if (facts.windowStreamingAllowed)
        message["workspaceFeatures"] = {"trackpadStagePeek", "trackpadPeekText", "workspaceExtendedDisplay", "workspaceTrackpad"};
    return message;
}

}  // namespace velkora
