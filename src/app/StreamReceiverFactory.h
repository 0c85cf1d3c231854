#pragma once
// Builds the receiver role's session from the program's real services: its own serial queue
// "receiver.video", the receiver role's trust store and pairing prompt (asking the owner here), this machine's network facts and the user
// defaults; the session starts at once and reports its status line to `onStatusLine`. Its hello announces
// this computer's main screen as `screen` reads it (a sender sizes an extended display from it), again
// whenever the screens change. Its stream is shown in `video` and heard through `audio` (none: not played).
// `mirrorUnavailableChanged` hears each change of whether the sender can mirror to this computer;
// `controller` lends each session the receiver controller's workspace model and state.
#include "foundation/Executor.h"
#include "foundation/UserDefaults.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "platform/audio/AudioOutput.h"
#include "receiver/role/ReceiverController.h"
#include "receiver/hello/ReceiverHelloState.h"
#include "receiver/hello/ReceiverMainScreen.h"
#include "receiver/invitations/ReceiverSessionInvitations.h"
#include "receiver/role/ReceiverStatusLine.h"
#include "receiver/window/ReceiverVideoOutput.h"
#include "receiver/role/ReceiverWorkspaceBindings.h"

namespace velkora {

// The per-sender session policies and the automatic-allow setting as the user defaults keep them (under
// the receiver's own keys in a separate receiver role; automatic allow is on by default only in the
// shared namespace).
ReceiverSessionInvitations::Policies receiverSessionPolicies(UserDefaults& defaults, bool separateReceiverRole);

ReceiverController::SessionFactory makeStreamReceiverFactory(UserDefaults& defaults, Scheduler& main,
                                                              ReceiverVideoOutput& video, AudioOutput* audio,
                                                              std::function<void(const ReceiverStatusLine&)> onStatusLine,
                                                              std::shared_ptr<const ReceiverScreenAnnouncer> screen = {},
                                                              std::function<void(const std::shared_ptr<PairingPromptModel>&)> presentPairingPrompt = {},
                                                              std::function<void(std::weak_ptr<InvitationAnswering>)> presentInvitation = {},
                                                              std::function<void(bool)> mirrorUnavailableChanged = {},
                                                              ReceiverControllerLink controller = {});

}  // namespace velkora
