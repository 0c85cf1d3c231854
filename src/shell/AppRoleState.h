#pragma once
// The role: sender (the default) or receiver, stored under "receiverModeEnabled". A switch is an ordered
// list of effects that the sender controller carries out.
#include <string_view>
#include <vector>

namespace velkora {

class UserDefaults;

struct AppRoleState {
    enum class Effect { endSenderSessions, withdrawSenderAdvertisement, startReceiver, stopReceiver, advertiseSender, resumeSender };

    bool receiverEnabled = false;

    static AppRoleState load(const UserDefaults& defaults);
    // Switches the role and returns what must happen, in order; asking for the current role changes and
    // writes nothing and returns no effects.
    std::vector<Effect> setReceiverEnabled(bool flag, UserDefaults& defaults);
    // What launch applies for the stored role: there are no sender sessions to end yet.
    std::vector<Effect> launchEffects() const;

    bool operator==(const AppRoleState&) const = default;
};

std::string_view rawValue(AppRoleState::Effect effect);

}  // namespace velkora
