#pragma once
// What a pane says while the other computer shows the overview of its windows and so stops drawing the
// pane's window, and its way out: the texts of the pane's notice, its folded status and the label menu's
// row for each offer of the model, and the one action behind all of them.
#include <optional>
#include <string>

#include "workspace/client/faces/MissionControlSource.h"

namespace velkora {

// The notice's title, also what a screen reader hears as the paused pane's state.
std::string missionControlPauseText();
// The folded status.
std::string missionControlFoldedText();
std::string missionControlHideHint();
// The text in place of a button while the other computer takes no requests for control.
std::string missionControlPressEscText();
// The notice's button for the offer; none for offers without one.
std::optional<std::string> missionControlNoticeButtonText(MissionControlSource::MissionControlOffer offer);
// The label menu's row for the offer and whether it can be pressed; none: no row.
struct MissionControlMenuEntry {
    std::string title;
    bool enabled = false;
};
std::optional<MissionControlMenuEntry> missionControlMenuEntry(MissionControlSource::MissionControlOffer offer);
// The named action a screen reader offers on a paused pane; none for offers that cannot be acted on.
std::optional<std::string> missionControlAccessibleAction(MissionControlSource::MissionControlOffer offer);

// Acts on the model's offer as it stands at the press: the overview is left when control is held, control
// is asked for when it is not; the other offers do nothing.
void runMissionControlOffer(MissionControlSource& model);

}  // namespace velkora
