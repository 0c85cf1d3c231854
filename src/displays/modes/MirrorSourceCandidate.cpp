#include "displays/modes/MirrorSourceCandidate.h"

namespace velkora {

std::optional<DisplayID> MirrorSourceCandidate::firstEligible(const std::vector<MirrorSourceCandidate>& candidates,
                                                              const std::set<DisplayID>& excluding) {
    for (const auto& candidate : candidates)
        if (!excluding.count(candidate.displayID)) return candidate.displayID;
    return std::nullopt;
}

std::optional<DisplayID> MirrorSourceCandidate::keepOrFirstEligible(std::optional<DisplayID> displayID,
                                                                    const std::vector<MirrorSourceCandidate>& candidates,
                                                                    const std::set<DisplayID>& excluding) {
    if (displayID)
        for (const auto& candidate : candidates)
            if (candidate.displayID == *displayID) return displayID;
    return firstEligible(candidates, excluding);
}

MirrorSourceResolution MirrorSourceResolution::resolve(const std::optional<std::string>& uuid,
                                                       const std::vector<MirrorSourceCandidate>& candidates,
                                                       const std::set<DisplayID>& excluding) {
    using Kind = MirrorSourceResolution::Kind;
    const auto eligible = MirrorSourceCandidate::firstEligible(candidates, excluding);
    if (!uuid) return eligible ? MirrorSourceResolution{Kind::automatic, *eligible, {}} : MirrorSourceResolution{};
    for (const auto& candidate : candidates)
        if (candidate.persistentID == uuid) return {Kind::selected, candidate.displayID, {}};
    if (!eligible) return {};
    return {Kind::fallbackToAutomatic, *eligible, *uuid};
}

}  // namespace velkora
