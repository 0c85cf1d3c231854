#pragma once
// The computer's displays as an arrangement request sees them (one entry per mirror set, by its
// top-level display), and the checks a requested arrangement must pass before anything moves.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "displays/arrangement/DisplayArrangeMessages.h"
#include "displays/overview/OverviewDisplay.h"

namespace velkora {

struct ArrangementDisplay {
    DisplayID id = 0;
    std::string name;
    DisplayRect frame;
    bool isMain = false;                  // it or one of its mirrors is the main display
    std::vector<DisplayID> mirrorMemberIDs;
    bool isOwn = false;                   // this session's virtual display
    bool isDrox = false;                  // one of this program's virtual displays
    bool isMovable = true;                // false when the set holds another session's virtual display
    bool operator==(const ArrangementDisplay&) const = default;
};

// What is compared before and after a change, per display.
struct ArrangementDisplayState {
    DisplayRect frame;
    std::set<DisplayID> mirrorMembers;
    bool isMain = false;
    bool isOwn = false;
    bool isDrox = false;
    bool isMovable = true;
    bool operator==(const ArrangementDisplayState&) const = default;
    // Equal but for the frame.
    bool sameButFrame(const ArrangementDisplayState& other) const {
        return mirrorMembers == other.mirrorMembers && isMain == other.isMain && isOwn == other.isOwn &&
               isDrox == other.isDrox && isMovable == other.isMovable;
    }
};

using ArrangementStates = std::map<DisplayID, ArrangementDisplayState>;
using ArrangementOrigins = std::map<DisplayID, DisplayPoint>;
using MirrorMemberMap = std::map<DisplayID, DisplayID>;  // member -> its top-level display

struct DisplayArrangementRejection {
    enum class Kind : uint8_t { unknownDisplay, invalidOrigin, mirrorMember, notMovable, overlap, disconnected, empty, noMain };
    Kind kind = Kind::empty;
    DisplayID display = 0;  // the display at fault (the lower one of an overlap)
    DisplayID other = 0;    // with overlap: the higher one
    bool operator==(const DisplayArrangementRejection&) const = default;

    // The reason on the wire: the case name.
    std::string_view reason() const;
};

struct ArrangementView {
    std::vector<ArrangementDisplay> displays;
    MirrorMemberMap members;
};
ArrangementView makeArrangementDisplays(const OverviewDisplayLayout& layout);

// Each display's origin relative to the main display's (or to (0, 0) without one).
ArrangementOrigins relativeOrigins(const std::vector<ArrangementDisplay>& displays);
ArrangementStates displayStates(const std::vector<ArrangementDisplay>& displays);

// The device's base list describes exactly these displays (frames compared after rounding).
bool baseMatchesDisplays(const std::vector<DisplayArrangeRequestMessage::BaseDisplay>& base,
                         const std::vector<ArrangementDisplay>& displays);

// The displays that move, with their new origins relative to the main display (never empty), or why not.
std::variant<ArrangementOrigins, DisplayArrangementRejection> validateArrangement(
    const ArrangementOrigins& requested, const std::vector<ArrangementDisplay>& current, const MirrorMemberMap& members);

// No overlaps, every display attached to the main one, fixed displays unmoved; none when acceptable.
std::optional<DisplayArrangementRejection> checkArrangementGeometry(const std::vector<ArrangementDisplay>& proposed,
                                                                    const std::vector<ArrangementDisplay>& current);

// A whole coordinate of magnitude at most 32768.
bool isValidOriginCoordinate(double value);

}  // namespace velkora
