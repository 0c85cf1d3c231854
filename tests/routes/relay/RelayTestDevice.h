#pragma once
// One relay client of a role with an identity and a relay queue of its own, on its real connections to a
// test relay service, checked by the service's pin (or, with no pin, by SSL_CERT_FILE). It takes every
// incoming tunnel to `servePort` (none: to nothing). Needs velkora_routes and velkora_pairing.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pairing/identity/DeviceIdentity.h"
#include "routes/RelayClient.h"
#include "routes/RelayNetworkTls.h"
#include "support/TestRelay.h"
#include "transport/tls/PeerPin.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora::testing {

struct RelayTestDevice {
    RelayTestDevice(TestRelay& relay, RelayRole role, std::optional<std::string> pin)
        : identity(makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now()).valueOr(nullptr)) {
        RelayConfiguration configuration{relay.address(), relay.port(), std::move(pin)};
        RelayClientEvents events;
        events.portForIncoming = [this](const RelayIncoming& incoming) -> std::optional<uint16_t> {
            std::lock_guard lock(mutex);
            incomings.push_back(incoming);
            return servePort;
        };
        events.onRegistered = [this](bool value) { registered = value; };
        client = RelayClient::make(configuration, role, makeRelayNetworkTls(queue, configuration, identity), queue,
                                   std::move(events), RelayRoutes::shared());
        client->start();
    }
    ~RelayTestDevice() {
        client->stop();
        queue.sync([] {});
    }
    std::string relayID() const {
        return RelayTrust::relayID(certificateSPKI(identity->certificateDer()).value_or("")).value_or("");
    }

    SerialQueue queue{"relay test device"};
    std::shared_ptr<const TlsIdentity> identity;
    std::atomic<bool> registered{false};
    std::mutex mutex;
    std::vector<RelayIncoming> incomings;
    std::optional<uint16_t> servePort;
    std::shared_ptr<RelayClient> client;
};

}  // namespace velkora::testing
