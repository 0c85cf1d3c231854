#pragma once
// Picking the display to mirror from the capture side's candidates, in the system's display order. The
// exclusion set is our own virtual displays.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/displays/DisplayGeometry.h"

namespace velkora {

struct MirrorSourceCandidate {
    DisplayID displayID = 0;
    std::optional<std::string> persistentID;  // the display's persistent UUID text
    bool operator==(const MirrorSourceCandidate&) const = default;

    static std::optional<DisplayID> firstEligible(const std::vector<MirrorSourceCandidate>& candidates,
                                                  const std::set<DisplayID>& excluding);
    // A present ID that is among the candidates is kept (excluded or not); otherwise the first eligible.
    static std::optional<DisplayID> keepOrFirstEligible(std::optional<DisplayID> displayID,
                                                        const std::vector<MirrorSourceCandidate>& candidates,
                                                        const std::set<DisplayID>& excluding);
};

struct MirrorSourceResolution {
    enum class Kind : uint8_t { selected, automatic, fallbackToAutomatic, unavailable };
    Kind kind = Kind::unavailable;
    DisplayID displayID = 0;   // except unavailable
    std::string missingUUID;   // with fallbackToAutomatic
    bool operator==(const MirrorSourceResolution&) const = default;

    // The candidate whose persistent ID is `uuid` (even an excluded one); with no UUID, or when it is not
    // found, the first eligible display; unavailable when nothing is eligible.
    static MirrorSourceResolution resolve(const std::optional<std::string>& uuid,
                                          const std::vector<MirrorSourceCandidate>& candidates,
                                          const std::set<DisplayID>& excluding);
};

}  // namespace velkora
