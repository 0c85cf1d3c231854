#pragma once
// Hands a change of this computer's screens to the receiver role's running session, if there is one:
// the screens sleeping end its session (announced to the sender), their waking lets it listen again, a
// changed set-up re-announces the screen. Main actor.
#include "platform/capture/ScreenEvents.h"

namespace velkora {

class ReceiverSession;

void deliverReceiverScreenEvent(platform::ScreenEvent event, ReceiverSession* running);

}  // namespace velkora
