#pragma once
// What a workspace tile shows: a window of a host (bound to the window or following its app), one of its
// displays, the overview of all its displays, or the trackpad surface. The window ID's class is part of a
// source's identity: below 0x80000000 a window; 0x80000000 the overview; 0xFFFFFFFF the trackpad; any
// other value with the top bit set a display (the monitor's display ID with the top bit set).
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "foundation/WireEnum.h"

namespace velkora {

struct WorkspaceSource {
    static constexpr uint32_t kOverviewID = 0x80000000u;
    static constexpr uint32_t kTrackpadID = 0xFFFFFFFFu;

    enum class Follow { window, app };
    enum class Kind { window, display, overview, trackpad };

    std::string host;
    uint32_t windowID = 0;
    std::optional<std::string> bundleID;
    Follow follow = Follow::window;
    std::optional<std::string> displayUUID;
    bool operator==(const WorkspaceSource&) const = default;

    static Kind kindOf(uint32_t windowID);
    // The window ID of a display source for the display `displayID`.
    static uint32_t displayWindowID(uint32_t displayID) { return displayID | kOverviewID; }

    // Same host, same class of window ID, then the same display UUID when both carry one, else the same
    // window ID. The bundle ID and `follow` never matter.
    static bool isSameContent(const WorkspaceSource& a, const WorkspaceSource& b);
    // host + "#" + (display UUID, else the window ID in decimal): where a tab's saved view is kept.
    std::string tabKey() const;

    // Keys are the field names; an absent optional is left out.
    static std::optional<WorkspaceSource> read(const nlohmann::json& value);
    nlohmann::ordered_json json() const;
};

template <>
struct WireEnumTraits<WorkspaceSource::Follow> {
    static constexpr std::array<std::string_view, 2> raw{"window", "app"};
};

}  // namespace velkora
