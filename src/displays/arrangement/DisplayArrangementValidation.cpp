/*
 * Decides whether a requested arrangement may be applied, and reduces it to the displays that
 * really move. The layout is first flattened to one entry per top-level display, with mirror
 * members mapped to the display they follow. Validation writes the requested origins into a copy
 * of the current entries, checks the resulting geometry, and returns the changes relative to the
 * main display. Nothing here touches the real displays, and a refusal names the first rule broken.
 */
#include "displays/arrangement/DisplayArrangementValidation.h"

#include <algorithm>
#include <cmath>

namespace velkora {

namespace {

using Rejection = DisplayArrangementRejection;
using Kind = DisplayArrangementRejection::Kind;

bool validOrigin(DisplayPoint p) { return isValidOriginCoordinate(p.x) && isValidOriginCoordinate(p.y); }

// Rounding both sides lets frames that differ only by small fractions compare equal.
DisplayRect rounded(const DisplayRect& r) {
    return {std::round(r.minX()), std::round(r.minY()), std::round(r.width), std::round(r.height)};
}

// Shared edges don't overlap: a display ending at x = 1512 and one starting there give 0, which
// isn't greater than 0.
bool overlaps(const DisplayRect& a, const DisplayRect& b) {
    return std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()) > 0 &&
           std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()) > 0;
}

// Needs a common edge with at least 1 unit of shared length. Displays that touch only at a corner
// share 0 and don't count. Edges are compared exactly, so even a tiny gap separates them.
bool attached(const DisplayRect& a, const DisplayRect& b) {
    const bool sideBySide = a.minX() == b.maxX() || a.maxX() == b.minX();
    const bool stacked = a.minY() == b.maxY() || a.maxY() == b.minY();
    return (sideBySide && std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()) >= 1) ||
           (stacked && std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()) >= 1);
}

}  // namespace

bool isValidOriginCoordinate(double value) {
    // The limits themselves are allowed: -32768 and 32768 pass, while 32769, 100.5 and NaN don't.
    return std::isfinite(value) && value == std::trunc(value) && std::fabs(value) <= 32768;
}

// These words go to the device as the reason of a denied request, so changing one changes what the
// device receives.
std::string_view DisplayArrangementRejection::reason() const {
    switch (kind) {
    case Kind::unknownDisplay: return "unknownDisplay";
    case Kind::invalidOrigin: return "invalidOrigin";
    case Kind::mirrorMember: return "mirrorMember";
    case Kind::notMovable: return "notMovable";
    case Kind::overlap: return "overlap";
    case Kind::disconnected: return "disconnected";
    case Kind::empty: return "empty";
    case Kind::noMain: return "noMain";
    }
    return "empty";
}

// Mirror members get no entry of their own: they are listed in their top display and in the member
// map, which validation uses to treat them separately.
ArrangementView makeArrangementDisplays(const OverviewDisplayLayout& layout) {
    std::map<DisplayID, std::vector<DisplayID>> groups;
    for (const auto& group : layout.groups) groups[group.primaryID] = group.memberIDs;
    auto lookup = [&](DisplayID id) -> const OverviewDisplay* {
        for (const auto& display : layout.displays)
            if (display.id == id) return &display;
        return nullptr;
    };
    ArrangementView view;
    for (const auto& top : layout.roots) {
        ArrangementDisplay entry{top.id, top.name, top.frame, top.isMain, {}, top.isOwn, top.isDrox, true};
        // A display with isDrox but not isOwn is pinned in place, and one such member below pins
        // its whole mirror group.
        entry.isMovable = !(top.isDrox && !top.isOwn);
        for (DisplayID memberID : groups[top.id]) {
            const OverviewDisplay* member = lookup(memberID);
            // A member the layout doesn't list is left out of the map too, so a request naming it
            // fails as an unknown display.
            if (!member) continue;
            view.members[memberID] = top.id;
            entry.mirrorMemberIDs.push_back(memberID);
            // If the main display is a mirror member, its top display stands in as main, so the
            // geometry check still finds one.
            entry.isMain = entry.isMain || member->isMain;
            if (member->isDrox && !member->isOwn) entry.isMovable = false;
        }
        view.displays.push_back(std::move(entry));
    }
    return view;
}

// Shifts all origins so that the first main display lies at (0, 0). With the main display at
// (1920, 0) and another at (0, 0), the results are (0, 0) and (-1920, 0).
ArrangementOrigins relativeOrigins(const std::vector<ArrangementDisplay>& displays) {
    DisplayPoint reference;
    for (const auto& display : displays)
        if (display.isMain) {
            reference = display.frame.origin();
            break;
        }
    ArrangementOrigins origins;
    for (const auto& display : displays)
        origins[display.id] = {display.frame.minX() - reference.x, display.frame.minY() - reference.y};
    return origins;
}

ArrangementStates displayStates(const std::vector<ArrangementDisplay>& displays) {
    ArrangementStates states;
    for (const auto& d : displays)
        states[d.id] = {d.frame, {d.mirrorMemberIDs.begin(), d.mirrorMemberIDs.end()}, d.isMain, d.isOwn, d.isDrox,
                        d.isMovable};
    return states;
}

// Equal counts plus a match for each current display leave no room for extra or repeated entries
// in `base`: IDs 1 and 1 against displays 1 and 2 fail because 2 isn't found.
bool baseMatchesDisplays(const std::vector<DisplayArrangeRequestMessage::BaseDisplay>& base,
                         const std::vector<ArrangementDisplay>& displays) {
    if (base.size() != displays.size()) return false;
    for (const auto& display : displays) {
        auto entry = std::find_if(base.begin(), base.end(), [&](const auto& b) { return b.id == display.id; });
        if (entry == base.end() || rounded(entry->frame) != rounded(display.frame)) return false;
    }
    return true;
}

std::variant<ArrangementOrigins, DisplayArrangementRejection> validateArrangement(
    const ArrangementOrigins& requested, const std::vector<ArrangementDisplay>& current, const MirrorMemberMap& members) {
    if (requested.empty()) return Rejection{Kind::empty};
    std::vector<ArrangementDisplay> proposed = current;
    auto find = [&](DisplayID id) -> ArrangementDisplay* {
        for (auto& display : proposed)
            if (display.id == id) return &display;
        return nullptr;
    };
    for (const auto& [id, origin] : requested) {  // ascending IDs
        // Members wait for the second pass, since their top display may come later in this loop.
        if (members.count(id)) continue;
        ArrangementDisplay* display = find(id);
        if (!display) return Rejection{Kind::unknownDisplay, id};
        if (!validOrigin(origin)) return Rejection{Kind::invalidOrigin, id};
        // A display that can't move may still be listed, provided its origin is the present one.
        if (!display->isMovable && origin != display->frame.origin()) return Rejection{Kind::notMovable, id};
        display->frame.x = origin.x;
        display->frame.y = origin.y;
    }
    // All top displays now have their proposed place, so a member is accepted only at exactly its
    // top display's origin.
    for (const auto& [id, origin] : requested) {
        auto member = members.find(id);
        if (member == members.end()) continue;
        if (!validOrigin(origin)) return Rejection{Kind::invalidOrigin, id};
        const ArrangementDisplay* top = find(member->second);
        if (!top || top->frame.origin() != origin) return Rejection{Kind::mirrorMember, id};
    }
    if (auto rejection = checkArrangementGeometry(proposed, current)) return *rejection;

    // Both sides are compared relative to the main display, so moving the main display shows up as
    // moves of the others. Take main A, 1512 wide, at (0, 0) and B, 1920 wide, at (1512, 0).
    // Asking for A at (1920, 0) and B at (0, 0) yields one change: B to (-1920, 0).
    const auto before = relativeOrigins(current);
    ArrangementOrigins changes;
    for (const auto& [id, origin] : relativeOrigins(proposed)) {
        auto old = before.find(id);
        if (old == before.end() || old->second != origin) changes[id] = origin;
    }
    // Shifting all displays by the same amount changes no relative origin, so it is refused as
    // empty.
    if (changes.empty()) return Rejection{Kind::empty};
    return changes;
}

std::optional<DisplayArrangementRejection> checkArrangementGeometry(const std::vector<ArrangementDisplay>& proposed,
                                                                    const std::vector<ArrangementDisplay>& current) {
    if (proposed.empty()) return Rejection{Kind::empty};
    for (const auto& display : proposed)
        if (!validOrigin(display.frame.origin())) return Rejection{Kind::invalidOrigin, display.id};
    auto main = std::find_if(proposed.begin(), proposed.end(), [](const auto& d) { return d.isMain; });
    if (main == proposed.end()) return Rejection{Kind::noMain};

    // Pinned displays are measured relative to the main display. Moving the main display alone
    // therefore fails when a pinned one is present, even if the request never names it.
    const auto before = relativeOrigins(current);
    const auto after = relativeOrigins(proposed);
    for (const auto& display : proposed) {
        if (display.isMovable) continue;
        auto old = before.find(display.id);
        if (old == before.end() || old->second != after.at(display.id)) return Rejection{Kind::notMovable, display.id};
    }
    for (size_t i = 0; i < proposed.size(); ++i)
        for (size_t j = i + 1; j < proposed.size(); ++j)
            if (overlaps(proposed[i].frame, proposed[j].frame)) {
                // The smaller ID comes first, whatever the order of the list.
                auto [low, high] = std::minmax(proposed[i].id, proposed[j].id);
                return Rejection{Kind::overlap, low, high};
            }

    // Walks from the main display through attached neighbours. A chain is enough: if C touches
    // only B and B touches the main display, C is reached. A single display passes at once.
    std::vector<bool> visited(proposed.size(), false);
    const size_t start = size_t(main - proposed.begin());
    visited[start] = true;
    std::vector<size_t> stack{start};
    while (!stack.empty()) {
        const size_t taken = stack.back();
        stack.pop_back();
        for (size_t i = 0; i < proposed.size(); ++i)
            if (!visited[i] && attached(proposed[taken].frame, proposed[i].frame)) {
                visited[i] = true;
                stack.push_back(i);
            }
    }
    // The first display in list order that the walk didn't reach is the one reported.
    for (size_t i = 0; i < proposed.size(); ++i)
        if (!visited[i]) return Rejection{Kind::disconnected, proposed[i].id};
    return std::nullopt;
}

}  // namespace velkora
