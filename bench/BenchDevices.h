#pragma once
// What the benchmarks of the sender's device lists share: paired devices pinned in a trust store, and live
// sessions to paired devices, each admitted and capturing, made through the controller.
#include <cstdio>
#include <map>
#include <string>

#include "devices/controller/SenderController.h"
#include "pairing/trust/TrustStore.h"

namespace velkora::bench {

// Pins `count` devices "<prefix>0", "<prefix>1", … named "Device <n>", each with a key of its own (a key
// one peer holds is refused to another); false, once said why, when one was not stored.
inline bool pinDevices(TrustStore& trust, int count, const std::string& prefix) {
    for (int i = 0; i < count; ++i) {
        std::string key(65, '\x04');
        key.replace(1, std::to_string(i).size(), std::to_string(i));
        if (!trust.setPin(prefix + std::to_string(i), key, "Device " + std::to_string(i), false)) {
            std::fprintf(stderr, "pin %d was not stored\n", i);
            return false;
        }
    }
    return true;
}

// Connects the paired devices "peer0" … over their remote route: each greets as "Tablet <n>", is admitted
// and its capture runs. `reports` is where the controller's sender factory keeps each session's handlers,
// by session identifier. False, once said why, when the controller refused one.
inline bool startLiveSessions(SenderController& controller, std::map<std::string, SenderHandlers>& reports, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string peer = "peer" + std::to_string(i);
        const std::string identity = "install:" + peer;
        SenderController::ConnectAttempt request{RemoteTarget{peer}, identity, controller.autoConnectPolicy().replaceAttempt(identity)};
        if (!controller.connect(request)) {
            std::fprintf(stderr, "connect refused for %s\n", peer.c_str());
            return false;
        }
        SenderHandlers& r = reports.at("remote:" + peer);
        DeviceHello named;
        named.id = peer;
        named.device = "Tablet " + std::to_string(i);
        r.onHello(named);
        r.sink.onInvitationProgress({SessionInvitationProgress::Kind::admitted});
        r.sink.onCaptureLifecycleChanged(CaptureLifecyclePhase::running);
    }
    return true;
}

}  // namespace velkora::bench
