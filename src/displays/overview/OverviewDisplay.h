#pragma once
// A display as the workspace overview and the arrangement see it, and the model built from a list of
// them: which displays are top-level (mirror no other), which mirror which, where each sits, and which
// is the main display. Coordinates are global (main display at (0, 0), y downwards), in points.
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays/DisplayGeometry.h"

namespace velkora {

struct OverviewDisplay {
    static constexpr size_t kMaxNameCharacters = 80;

    DisplayID id = 0;
    std::string name;  // at most 80 characters
    DisplayRect frame;
    std::optional<double> scale;
    std::optional<int64_t> hz;
    bool isMain = false;
    bool isVirtual = false;
    bool isDrox = false;  // one of this program's displays
    bool isOwn = false;   // the virtual display of the session the description was made for
    std::optional<DisplayID> mirrorOf;
    bool hasArrangement = false;  // false: the origin is a placeholder the layout places
    bool operator==(const OverviewDisplay&) const = default;

    // One display entry of a workspace catalog message; none when "id", "w" or "h" is unusable.
    static std::optional<OverviewDisplay> parse(const nlohmann::json& descriptor);
};

struct OverviewMirrorGroup {
    DisplayID primaryID = 0;
    std::vector<DisplayID> memberIDs;  // in list order
    DisplayRect frame;                 // the primary's
    bool operator==(const OverviewMirrorGroup&) const = default;
};

struct OverviewDisplayLayout {
    static constexpr size_t kMaxDisplays = 16;

    std::vector<OverviewDisplay> displays;  // duplicates dropped, at most 16, origins placed
    std::vector<OverviewDisplay> roots;     // by origin y, origin x, then ID
    std::vector<OverviewMirrorGroup> groups;
    std::optional<DisplayID> mainID;        // none only without displays
    std::map<DisplayID, DisplayID> rootOf;

    static OverviewDisplayLayout make(const std::vector<OverviewDisplay>& displays);
};

// The display at the end of `display`'s chain of mirrors among the known IDs; in a loop, the smallest
// ID of the loop.
DisplayID mirrorRoot(const OverviewDisplay& display, const std::map<DisplayID, DisplayID>& mirrorMap);

// Puts the top-level displays without an arrangement in a row right of the arranged ones, top-aligned
// with the topmost, and mirrors without one on their primary. Arranged displays never move.
void placeUnarranged(std::vector<OverviewDisplay>& displays, const std::map<DisplayID, DisplayID>& rootOf);

}  // namespace velkora
