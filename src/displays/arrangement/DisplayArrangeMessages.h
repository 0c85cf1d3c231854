#pragma once
// The device's display-arrangement commands and the state message the computer answers with.
// "displayArrangeRequest" {"req", "origins": [{"id","x","y"}], "base": [{"id","x","y","w","h"}]},
// "displayArrangeKeep" {"req"}, "displayArrangeRevert" {"req"}; "displayArrangeState" {"req", "state",
// "reason"?, "revertIn"?}. Requests are a peer's bytes: every reader here refuses rather than guesses.
#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/WireEnum.h"
#include "wire/WireEnumerations.h"
#include "platform/displays/DisplayGeometry.h"

namespace velkora {

struct DisplayArrangeRequestMessage {
    static constexpr size_t kMaxEntries = 16;

    struct BaseDisplay {
        DisplayID id = 0;
        DisplayRect frame;
        bool operator==(const BaseDisplay&) const = default;
    };

    int64_t req = 0;
    std::map<DisplayID, DisplayPoint> origins;  // requested top-left corners, global coordinates
    std::vector<BaseDisplay> base;              // the displays as the device last saw them
    bool operator==(const DisplayArrangeRequestMessage&) const = default;
};

struct DisplayArrangeStateMessage {
    int64_t req = 0;
    DisplayArrangeState state = DisplayArrangeState::denied;
    std::optional<std::string> reason;
    std::optional<int64_t> revertIn;  // seconds, with "applied"
    bool operator==(const DisplayArrangeStateMessage&) const = default;

    nlohmann::ordered_json message() const;
};

// A whole, finite JSON number (not a Boolean) from 0 to 4294967295.
std::optional<DisplayID> readDisplayID(const nlohmann::json& value);

// None when anything is malformed (then only an integer "req" earns an answer).
std::optional<DisplayArrangeRequestMessage> parseArrangeRequest(const nlohmann::json& message);

// The receiver's reading of a state message; none for an unknown state or a missing "req".
std::optional<DisplayArrangeStateMessage> decodeArrangementState(const nlohmann::json& message);

}  // namespace velkora
