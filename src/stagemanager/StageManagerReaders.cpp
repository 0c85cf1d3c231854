/*
 * Turns optional Boolean preferences into plain values, with an absent one read as false.
 */
#include "stagemanager/StageManagerReaders.h"

namespace velkora {

using Domain = StageManagerSystem::Domain;

bool readStageManagerOn(StageManagerSystem& system) {
    return system.preference(Domain::windowManager, "GloballyEnabled").value_or(false);
}

DockSettings readDockSettings(StageManagerSystem& system) {
    const bool dockHides = system.preference(Domain::dock, "autohide").value_or(false);
    const bool recentHidden = system.preference(Domain::windowManager, "AutoHide").value_or(false);
    // The preferences say hidden and the fields say shown, so autohide true gives showDock false.
    return {!dockHides, !recentHidden};
}

}  // namespace velkora
