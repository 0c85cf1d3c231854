#pragma once
// Who the receiver says it is: its peer identifier (the user defaults string "installID", a UUID made and
// stored on first use) and the name it advertises (the user's "receiverName" when set, else this
// computer's host name).
#include <optional>
#include <string>

#include "foundation/UserDefaults.h"

namespace velkora {

// Made and stored when absent, so it stays the same from run to run.
std::string receiverInstallID(UserDefaults& defaults);
// This computer's host name; none when the system has none.
std::optional<std::string> localHostName();
// The name this computer goes by in other computers' lists (as a sender and as a receiver) when it has
// no host name.
inline constexpr const char* kUnnamedComputerName = "Linux computer";
// "receiverName" when present and not empty, else the host name, else `kUnnamedComputerName`.
std::string receiverAdvertisedName(const UserDefaults& defaults, const std::optional<std::string>& hostName);
// The longest name a local-link announcement takes, in bytes.
inline constexpr size_t kMaxAnnouncedNameBytes = 63;
// A name given by the user, trimmed of white space at both ends and cut to the announcement's limit at a
// character boundary (a longer name would not be announced at all); `fallback` when nothing is left.
std::string trimmedReceiverName(const std::string& name, const std::string& fallback);

}  // namespace velkora
