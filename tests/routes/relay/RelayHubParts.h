#pragma once
// What a relay hub under test runs on: a manual relay queue and a manual main actor (installed while the
// parts live), in-memory defaults, a route table of its own and in-memory connections.
#include "foundation/Executor.h"
#include "routes/relay/FakeRelayNetwork.h"
#include "routes/RelayHub.h"
#include "support/MemoryDefaults.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora::testing {

struct RelayHubParts {
    RelayHubParts() { MainActor::install(&mainActor); }
    ~RelayHubParts() {
        settle();
        MainActor::install(nullptr);
    }
    void settle() {
        queue.drain();
        mainActor.drain();
    }
    // Brings the newest relay link up as a control link the service confirms.
    void confirmRegistration() {
        auto& control = *network->relays.back();
        control.becomeReady();
        queue.drain();
        control.deliver("{\"op\":\"status\"}\n");
        settle();
    }
    RelayHub::NetworkFactory networkFactory(int* made = nullptr) {
        return [this, made](const RelayConfiguration&, std::shared_ptr<const TlsIdentity>) {
            if (made) ++*made;
            return network;
        };
    }

    ManualScheduler queue;
    ManualExecutor mainActor;
    MemoryDefaults defaults;
    RelayRoutes routes;
    std::shared_ptr<FakeRelayNetwork> network = std::make_shared<FakeRelayNetwork>(queue);
};

}  // namespace velkora::testing
