#include "shell/AppRoleState.h"

#include "foundation/UserDefaults.h"

namespace velkora {

namespace {
constexpr const char* kReceiverModeKey = "receiverModeEnabled";
}

AppRoleState AppRoleState::load(const UserDefaults& defaults) {
    return AppRoleState{defaults.boolean(kReceiverModeKey, false)};
}

std::vector<AppRoleState::Effect> AppRoleState::setReceiverEnabled(bool flag, UserDefaults& defaults) {
    if (flag == receiverEnabled) return {};
    receiverEnabled = flag;
    defaults.setBool(kReceiverModeKey, flag);
    if (flag) return {Effect::endSenderSessions, Effect::withdrawSenderAdvertisement, Effect::startReceiver};
    return {Effect::stopReceiver, Effect::advertiseSender, Effect::resumeSender};
}

std::vector<AppRoleState::Effect> AppRoleState::launchEffects() const {
    if (!receiverEnabled) return {};
    return {Effect::withdrawSenderAdvertisement, Effect::startReceiver};
}

std::string_view rawValue(AppRoleState::Effect effect) {
    switch (effect) {
        case AppRoleState::Effect::endSenderSessions: return "endSenderSessions";
        case AppRoleState::Effect::withdrawSenderAdvertisement: return "withdrawSenderAdvertisement";
        case AppRoleState::Effect::startReceiver: return "startReceiver";
        case AppRoleState::Effect::stopReceiver: return "stopReceiver";
        case AppRoleState::Effect::advertiseSender: return "advertiseSender";
        case AppRoleState::Effect::resumeSender: return "resumeSender";
    }
    return "";
}

}  // namespace velkora
