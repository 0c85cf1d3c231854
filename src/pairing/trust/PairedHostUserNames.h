#pragma once
// The user name a paired sender announces in its welcome, and what a receiver remembers of it per peer.
//
// Defaults keys: "pairedDevices.showUserName" (Boolean; absent or not a Boolean counts as true) and
// "pairedMacUserNames" (peer ID -> name; absent or of another type counts as empty).
#include <optional>
#include <string>

#include "foundation/UserDefaults.h"

namespace velkora {

// The name rule: drops control, format, newline, illegal (non-characters and code points unassigned in
// Unicode 3.2) and private-use (U+E000-U+F8FF) scalars, trims spaces and tabs from both ends and keeps
// the first 64 user-perceived characters. Nothing left, or no name, gives nothing.
std::optional<std::string> sanitizePairedHostUserName(const std::optional<std::string>& name);

// The name for the welcome's "user" field; nothing when announcing is turned off or the name is empty.
std::optional<std::string> pairedDevicesShowUserName(const UserDefaults& defaults, const std::optional<std::string>& name);

// Stores (or, for no name, removes) the name remembered for a peer; writes only when it changes.
void rememberPairedHostUserName(const std::optional<std::string>& name, const std::optional<std::string>& peerID,
                               UserDefaults& defaults);

}  // namespace velkora
