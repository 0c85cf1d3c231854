#pragma once
// What a pane's way out of the sender's window overview reads and does: the offer as it stands, leaving
// the overview, and asking for input control first. The workspace model implements it. Main actor only.
#include "workspace/client/actions/WorkspaceSenderActions.h"

namespace velkora {

class MissionControlSource {
public:
    using MissionControlOffer = WorkspaceSenderActions::MissionControlOffer;

    virtual ~MissionControlSource() = default;

    virtual MissionControlOffer missionControlAction() const = 0;
    // Asks the sender to leave its window overview (only while input is allowed and control is granted).
    virtual void exitMissionControl() = 0;
    // Asks the receiver session for input control.
    virtual void requestInputControl() = 0;
};

}  // namespace velkora
