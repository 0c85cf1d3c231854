/*
 * Holds whether the receiver role is on and turns a change of role into an ordered list of
 * effects; carrying them out is left to the caller. The flag is read from the defaults on load,
 * and a change is stored there before its effects are returned, so a later load sees the new role.
 */
#include "shell/MacAppRoleState.h"

#include "foundation/UserDefaults.h"

namespace velkora {

namespace {
constexpr const char* kReceiverModeKey = "receiverModeEnabled";
}

MacAppRoleState MacAppRoleState::load(const UserDefaults& defaults) {
    return MacAppRoleState{defaults.boolean(kReceiverModeKey, false)};
}

std::vector<MacAppRoleState::Effect> MacAppRoleState::setReceiverEnabled(bool flag, UserDefaults& defaults) {
    // Setting the value already in force writes nothing and returns no effects, so a repeated call
    // doesn't ask for a second start or stop.
    if (flag == receiverEnabled) return {};
    receiverEnabled = flag;
    defaults.setBool(kReceiverModeKey, flag);
    if (flag) return {Effect::endSenderSessions, Effect::withdrawSenderAdvertisement, Effect::startReceiver};
    return {Effect::stopReceiver, Effect::advertiseSender, Effect::resumeSender};
}

// Unlike a switch to the receiver role, a launch into it lists no endSenderSessions; a launch as
// sender needs no effects.
std::vector<MacAppRoleState::Effect> MacAppRoleState::launchEffects() const {
    if (!receiverEnabled) return {};
    return {Effect::withdrawSenderAdvertisement, Effect::startReceiver};
}

std::string_view rawValue(MacAppRoleState::Effect effect) {
    switch (effect) {
        case MacAppRoleState::Effect::endSenderSessions: return "endSenderSessions";
        case MacAppRoleState::Effect::withdrawSenderAdvertisement: return "withdrawSenderAdvertisement";
        case MacAppRoleState::Effect::startReceiver: return "startReceiver";
        case MacAppRoleState::Effect::stopReceiver: return "stopReceiver";
        case MacAppRoleState::Effect::advertiseSender: return "advertiseSender";
        case MacAppRoleState::Effect::resumeSender: return "resumeSender";
    }
    return "";
}

}  // namespace velkora
