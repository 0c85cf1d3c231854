#include "workspace/engine/input/WorkspaceKeyboardGate.h"

#include <algorithm>

#include "workspace/engine/windows/HostWindowLookup.h"
#include "workspace/engine/WorkspaceStateMessage.h"

namespace velkora::WorkspaceKeyboardGate {

std::optional<Decision> decode(std::string_view word) {
    for (const Decision decision :
         {Decision::deliver, Decision::noActiveTile, Decision::hostFocusElsewhere, Decision::otherWindowFocused})
        if (word == keyboardDecisionName(decision)) return decision;
    return std::nullopt;
}

Decision decide(const WorkspaceTileAssignment* active, const Focus& focus, const std::map<uint32_t, WorkspaceRect>& windowFrames,
                const std::vector<WorkspaceRect>& sheetFrames) {
    if (!active) return Decision::noActiveTile;
    if (!active->isWindowTile()) return Decision::deliver;
    // Keys posted blind could land in whatever window has the keyboard.
    if (!focus.told) return Decision::otherWindowFocused;
    if (!focus.frontmostProcess || *focus.frontmostProcess != active->pid) return Decision::hostFocusElsewhere;
    const bool followsApp = active->follow == WorkspaceSource::Follow::app;
    if (!focus.focused) return followsApp ? Decision::deliver : Decision::otherWindowFocused;
    const auto& focused = *focus.focused;
    if (focused.dialogLike || focused.transientFor == active->windowID) return Decision::deliver;
    const auto own = windowFrames.find(active->windowID);
    if (own != windowFrames.end() && framesMatch(own->second, focused.frame)) return Decision::deliver;
    if (std::any_of(sheetFrames.begin(), sheetFrames.end(), [&](const auto& sheet) { return framesMatch(sheet, focused.frame); }))
        return Decision::deliver;
    return followsApp ? Decision::deliver : Decision::otherWindowFocused;
}

}  // namespace velkora::WorkspaceKeyboardGate
