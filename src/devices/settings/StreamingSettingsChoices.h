#pragma once
// The streaming choices as the settings pages show them (titles and explanations), the custom frame
// rate a new session gets, and the answer to a receiver asking to change the priority or the profile.
#include <optional>
#include <string>
#include <variant>

#include "devices/settings/SenderRoleSettings.h"

namespace velkora {

std::string streamingTitle(StreamingMode mode);
std::string streamingExplanation(StreamingMode mode);
std::string streamingTitle(StreamingProfile profile);
std::string streamingExplanation(StreamingProfile profile);
std::string streamingTitle(StreamingPriority priority);
std::string streamingExplanation(StreamingPriority priority);
std::string streamingTitle(CustomFrameRateSelection selection);

// The selection's rate when both the mode and the profile are custom; none otherwise.
std::optional<int> customFrameRateInForce(StreamingMode mode, StreamingProfile profile,
                                          CustomFrameRateSelection selection);

// The profile and custom rate a receiver asks for.
struct StreamingProfileSetting {
    StreamingProfile profile = StreamingProfile::performance;
    CustomFrameRateSelection customFrameRate = CustomFrameRateSelection::automatic;
    bool operator==(const StreamingProfileSetting&) const = default;
};

// What becomes of a receiver's request: applied with its value, refused because the streaming mode is
// automatic, or nothing to change.
template <class Value>
struct RemoteStreamingSettingOutcome {
    struct Apply {
        Value value;
        bool operator==(const Apply&) const = default;
    };
    struct RejectedAutomatic {
        bool operator==(const RejectedAutomatic&) const = default;
    };
    struct Unchanged {
        bool operator==(const Unchanged&) const = default;
    };
    std::variant<Apply, RejectedAutomatic, Unchanged> outcome;
    bool operator==(const RemoteStreamingSettingOutcome&) const = default;
};

RemoteStreamingSettingOutcome<StreamingPriority> priorityRequestOutcome(StreamingMode mode, StreamingPriority current,
                                                                        StreamingPriority requested);
// The requested rate counts only for the custom profile and when the request carries one.
RemoteStreamingSettingOutcome<StreamingProfileSetting> profileRequestOutcome(
    StreamingMode mode, const StreamingProfileSetting& current, StreamingProfile requestedProfile,
    std::optional<CustomFrameRateSelection> requestedRate);

}  // namespace velkora
