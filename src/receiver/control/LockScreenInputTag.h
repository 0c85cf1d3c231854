#pragma once
// Marks input that the receiver sends while the sender shows its lock screen, so the sender injects it
// into the lock screen: every input message gets "lockScreen": true and, with a lock-screen view above
// 0, "lockScreenView". Other messages pass unchanged.
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace velkora {

struct LockScreenInputTag {
    bool locked = false;
    std::optional<int> view;
    bool operator==(const LockScreenInputTag&) const = default;

    nlohmann::ordered_json tag(nlohmann::ordered_json message) const;
};

}  // namespace velkora
