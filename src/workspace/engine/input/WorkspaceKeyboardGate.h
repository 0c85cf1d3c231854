#pragma once
// Whether keys typed on the device may be posted now: this computer posts them to whatever window has
// the keyboard, so they go only when that is the active tile's window, one of its dialogs, or the tile
// is not a single window's (a display, the overview). Otherwise the decision says why not, in the word
// the device shows ("hostFocus" of the workspace state). On a desktop that tells no program where its
// keyboard is (a Wayland compositor) no window is known to have it: a window tile's keys go nowhere,
// while a display's or the overview's go where Mirror's do, to the focused window.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "workspace/engine/TileAssignments.h"
#include "workspace/engine/WorkspaceEngineRecords.h"

namespace velkora::WorkspaceKeyboardGate {

using Decision = KeyboardDecision;

// The decision a wire word names; none for any other word.
std::optional<Decision> decode(std::string_view word);

// What this computer says of its keyboard focus.
struct Focus {
    std::optional<int32_t> frontmostProcess;  // the active window's program
    struct Window {
        WorkspaceRect frame;
        bool dialogLike = false;  // a dialog, or transient for another window
        uint32_t transientFor = 0;
    };
    std::optional<Window> focused;  // the frontmost program's focused window; none: it cannot be read
    bool told = true;               // false: this desktop tells nobody which window has the keyboard
};

// The decision for the active tile. `windowFrames`: the known frames of the tiles' windows;
// `sheetFrames`: those of the active tile's window's own sheets and dialogs. A focused window that cannot
// be read is taken for another window of the program, unless the tile follows the program: keys typed
// blind could reach any of its windows.
Decision decide(const WorkspaceTileAssignment* active, const Focus& focus, const std::map<uint32_t, WorkspaceRect>& windowFrames,
                const std::vector<WorkspaceRect>& sheetFrames);

}  // namespace velkora::WorkspaceKeyboardGate
