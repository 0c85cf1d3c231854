#pragma once
// Connects one receiver session to the receiver controller's workspace model, files model and clipboard
// client and to the session's input forwarding: the models send through the session, the workspace model
// asks for Window mode and input control through it and reads its phase, display mode and mirror choice,
// and all three hear the session's workspace events; the input forwarding asks the workspace model whether
// a local overlay keeps the keys and opens the window picker. Every function holds the session weakly:
// once it is gone they answer false, none or `off` and do nothing. Main actor.
#include <functional>
#include <memory>
#include <optional>

#include "receiver/clipboard/ClipboardModel.h"
#include "receiver/files/RemoteFilesModel.h"
#include "wire/WireEnumerations.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {

class ReceiverInputController;
class StreamReceiver;

// What the receiver controller keeps of its running session and lends it.
struct ReceiverControllerLink {
    std::shared_ptr<WorkspaceModel> workspace;  // the controller's one model; none: no workspace
    std::shared_ptr<RemoteFilesModel> files;    // the sender's shared files; none: no files model
    // The controller's clipboard client; none while it is not enabled (or the controller is gone).
    std::function<ClipboardModel*()> clipboard;
    // The session's input-control state as the controller stores it.
    std::function<SessionInputWireState()> sessionInputState;
    std::function<void(SessionInputWireState)> setSessionInputState;
    // The session's connection and whether a picture is streamed, each time they change.
    std::function<void(bool)> connectedChanged;
    std::function<void(bool)> streamingChanged;
    // The connected sender's name as this computer paired it; none while no sender is connected.
    std::function<void(std::optional<std::string>)> senderNameChanged;
    // The session published a change of what its views show.
    std::function<void()> sessionPublished;
};

class ReceiverWorkspaceBindings {
public:
    // Installs the model's functions and the session's event handler, and gives the input forwarding
    // its overlay check and picker shortcut.
    ReceiverWorkspaceBindings(ReceiverControllerLink link, const std::shared_ptr<StreamReceiver>& receiver,
                              ReceiverInputController& input);

    // Every input-control state the sender announces: stored, handed to a pending show request, and
    // the model's observers are told.
    void inputStateChanged(SessionInputWireState state);
    // The session's connected flag, each time it is published (repeats are dropped here): the controller
    // hears each change; an end (and the first value, when it is false) sets the input-control state to
    // off and tells the model the session is disconnected.
    void connectedPublished(bool connected);
    void streamingChanged(bool streaming);

    const ReceiverControllerLink& link() const { return link_; }

private:
    ReceiverControllerLink link_;
    std::optional<bool> connected_;
};

}  // namespace velkora
