#pragma once
// The receiver session's workspace events, handed to the models of the receiver controller that keep
// their state: the workspace model hears every event (and tells its observers after each); the model of
// the sender's shared files hears the sender's features, its "files" replies and the end of the
// connection; the clipboard client, once enabled, hears the sender's features, its "clip" messages and the
// start and end of the connection. Each model hears an event in the order the session's messages make it
// act: the files model and the clipboard client take the sender's features and messages before the
// workspace model goes on; the files model learns of an ended connection before the workspace model, the
// clipboard client of a new or ended one after it. Runs on the main actor; holds no lock.
#include "workspace/client/events/WorkspaceEvent.h"

namespace velkora {

class ClipboardModel;
class RemoteFilesModel;
class WorkspaceModel;

// The models one event goes to; a model that is none hears nothing.
struct ReceiverEventModels {
    WorkspaceModel* workspace = nullptr;
    RemoteFilesModel* files = nullptr;
    ClipboardModel* clipboard = nullptr;
};

void routeWorkspaceEvent(const WorkspaceEvent& event, const ReceiverEventModels& models);

}  // namespace velkora
