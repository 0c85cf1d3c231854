#pragma once
// The full name of the user running the program, from the account's information field; nothing when the
// account gives none. Safe from any thread.
#include <optional>
#include <string>

namespace velkora {

std::optional<std::string> hostUserFullName();

}  // namespace velkora
