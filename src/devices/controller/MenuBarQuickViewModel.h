#pragma once
// What the menu-bar quick view shows and does: one block per active display with its status, video and
// input state and the session's buttons, plus the user's pause/resume, reconnect and disconnect.
#include <optional>
#include <string>
#include <vector>

#include "platform/session/ScreenPrivacy.h"

namespace velkora {

class SenderController;

struct QuickViewDisplayRow {
    std::string id;
    std::string name;
    std::string status;       // the session status text
    bool videoActive = false;
    bool allowInput = false;
    bool hasSession = false;  // the buttons show only for an entry with a session
    std::optional<std::string> pauseButtonTitle;  // "Pause" or "Resume", when the capture can be paused or resumed
};

// The rows of the active displays; a connected one whose picture is held back because this computer's lock
// state cannot be read says so, with the cause.
std::vector<QuickViewDisplayRow> quickViewDisplayRows(const SenderController& controller);

// "Picture held back: this computer's lock state can't be read (no system bus)".
std::string lockStateHeldBackText(LockStateGap gap);

// The buttons' actions, each for the entry's id; an id without a session does nothing.
void quickViewTogglePause(SenderController& controller, const std::string& id);
void quickViewReconnect(SenderController& controller, const std::string& id);
void quickViewDisconnect(SenderController& controller, const std::string& id);

}  // namespace velkora
