#pragma once
// The receiver session's workspace events, handed to the models of the receiver controller that keep
// their state: the workspace model hears every event (and tells its observers after each); the clipboard
// client, once enabled, hears the sender's features, its "clip" messages and the start and end of the
// connection. Each model hears an event in the order the session's messages make it act: the clipboard
// client takes the sender's features and messages before the workspace model goes on, and learns of a
// new or ended connection after it. Runs on the main actor; holds no lock.
#include "workspace/client/WorkspaceEvent.h"

namespace velkora {

class ClipboardModel;
class WorkspaceModel;

// The models one event goes to; a model that is none hears nothing.
struct ReceiverEventModels {
    WorkspaceModel* workspace = nullptr;
    ClipboardModel* clipboard = nullptr;
};

void routeWorkspaceEvent(const WorkspaceEvent& event, const ReceiverEventModels& models);

}  // namespace velkora
