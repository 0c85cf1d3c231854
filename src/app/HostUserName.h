#pragma once
// The full name of the user running the program, from the account's information field; nothing when the
// account gives none. Safe from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

std::optional<std::string> hostUserFullName();

// This computer's name as people read it: the pretty host name of /etc/machine-info, else the host name.
std::optional<std::string> computerName();
// The PRETTY_HOSTNAME value of machine-info text (shell-style: optionally quoted, backslash escapes);
// nothing when it is missing or empty.
std::optional<std::string> prettyHostNameIn(std::string_view machineInfo);

}  // namespace velkora
