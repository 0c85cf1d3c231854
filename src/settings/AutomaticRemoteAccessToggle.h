#pragma once
// The switch of automatic remote access for one role, with what it does: on, this computer and its paired
// peers tell each other their tailnet addresses after each connection; off, the addresses peers shared
// are forgotten at once. The sender's Remote Access page and the receiver's System page show it.
#include <functional>

#include "settings/SettingsPage.h"

namespace velkora {

class UserDefaults;

// Who the peers are: the sender's devices, or the computers a receiver shows.
enum class AutomaticRemoteAccessPeers { devices, computers };

// `receiverKeys`: the separate receiver role's settings; `changed` runs after each switch (none: nothing).
SettingsSection automaticRemoteAccessToggle(UserDefaults& defaults, bool receiverKeys, AutomaticRemoteAccessPeers peers,
                                            std::function<void()> changed = {});

}  // namespace velkora
