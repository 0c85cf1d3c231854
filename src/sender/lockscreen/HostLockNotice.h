#pragma once
// The lock-state messages a sender session tells its device, and the marks on the device's input that
// say which lock-screen view it was meant for.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "platform/lock/LockScreenAdmission.h"
#include "platform/session/ScreenPrivacy.h"

namespace velkora {

// {"type":"macLockState","state":…,"remoteUnlock":…} plus, while not unlocked, "lockScreen" and, for a live
// view, "lockScreenView".
nlohmann::ordered_json encodeHostLockNotice(ScreenPrivacy state, const LockScreenOffer& offer,
                                           std::optional<int64_t> view);

// {"type":"lockScreenInputRefused","count":…,"clicks":…,"reason":…}
nlohmann::ordered_json makeLockScreenInputRefusedMessage(int64_t count, int64_t clicks, std::string_view reason);

// A whole number above 0 (an integral floating-point value counts; Booleans do not).
std::optional<int64_t> readPositiveInt(const nlohmann::json& value);

// An input message is tagged when it has "lockScreen" or "lockScreenView"; the view is "lockScreenView"
// when that names one.
struct LockScreenTag {
    std::optional<int64_t> view;
    bool tagged = false;
};
LockScreenTag readLockScreenTag(const nlohmann::json& message);

}  // namespace velkora
