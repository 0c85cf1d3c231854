#pragma once
// Whether Stage Manager is on and how the Dock is set, read afresh from the desktop's preferences on every
// call (no cache). Threads: any.
#include "platform/stagemanager/StageManagerSystem.h"
#include "stagemanager/StageManagerStatus.h"

namespace velkora {

// True only when the window manager's "GloballyEnabled" is a Boolean true.
bool readStageManagerOn(StageManagerSystem& system);
// The Dock shown unless its "autohide" is true; recent apps shown unless the window manager's "AutoHide"
// is true.
DockSettings readDockSettings(StageManagerSystem& system);

}  // namespace velkora
