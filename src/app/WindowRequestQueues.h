#pragma once
// The queues on which Window mode acts on this computer's windows, one of each for the program's whole
// run: closes ("drox.window.close"), fills and restores ("drox.window.frame"), menu reads and presses
// ("drox.workspace.menus") and the encoding of backdrop pictures ("drox.workspace.backdrop"). Every
// sender session's workspace engines share them, and the window browsers close on the same close queue,
// so that two closes of one window never race. Made on the main actor, before the first session.
#include "workspace/engine/session/SessionWorkspace.h"

namespace velkora {

// Puts a new queue of each kind into `workspace`.
void addWindowRequestQueues(SessionWorkspace::Services& workspace);

}  // namespace velkora
