#pragma once
// The identify overlay's rules, free of any window system: which label goes on which display, where its
// panel sits on a screen, and which set of panels is current. A set is shown with a new generation; its
// delayed hide acts only while no newer set has replaced it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/displays/DisplayGeometry.h"

namespace velkora {

class DisplayIdentifyOverlayModel {
public:
    static constexpr double kPanelHeight = 150;
    static constexpr double kMaxPanelWidth = 520;
    static constexpr size_t kMaxLabelledDisplays = 8;
    static constexpr size_t kMaxNameCharacters = 60;

    // The panel's frame, centred on a screen of `screen` (0.6 of its width, at most 520, 150 high).
    static DisplayRect panelFrame(const DisplayRect& screen);
    // The first 8 listed displays: their position counting from 1, then two spaces and the name (trimmed,
    // at most 60 characters) when it has one.
    static std::map<DisplayID, std::string> labels(const std::vector<std::pair<DisplayID, std::string>>& listed);

    // The display a screen shows: the one whose frame (in points from the primary display's top-left
    // corner) covers the screen's area to within a point. `screen` and `primary` are in the window
    // system's own coordinates. None: the screen is none of `frames`.
    static std::optional<DisplayID> displayShowing(const DisplayRect& screen, const DisplayRect& primary,
                                                   const std::map<DisplayID, DisplayRect>& frames);

    // A new set is shown: its generation.
    uint64_t beginSet() { return ++generation_; }
    bool isCurrent(uint64_t generation) const { return generation == generation_; }

private:
    uint64_t generation_ = 0;
};

}  // namespace velkora
