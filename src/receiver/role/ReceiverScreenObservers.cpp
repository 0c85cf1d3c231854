#include "receiver/role/ReceiverScreenObservers.h"

#include "foundation/Log.h"
#include "receiver/role/ReceiverRoleSession.h"

namespace velkora {

void deliverReceiverScreenEvent(platform::ScreenEvent event, ReceiverSession* running) {
    using platform::ScreenEvent;
    // Written whether or not a receiver runs.
    if (event == ScreenEvent::screensSlept) log("screens slept — announcing sleeping to the sender");
    auto* session = dynamic_cast<ReceiverRoleSession*>(running);
    if (!session) return;
    switch (event) {
        case ScreenEvent::screensSlept: session->screensSlept(); break;
        case ScreenEvent::screensWoke: session->screensWoke(); break;
        case ScreenEvent::parametersChanged: session->screenParametersChanged(); break;
    }
}

}  // namespace velkora
