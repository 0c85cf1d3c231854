#pragma once
// A receiver session on fakes: its queue and the main actor run only when the test drains them, the
// network facts are the test's, the user defaults live in memory and the trust store in a private folder.
#include <memory>

#include "foundation/KeychainStore.h"
#include "pairing/TrustStore.h"
#include "receiver/StreamReceiver.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora::testing {

struct ReceiverHarness {
    TempHome home;
    MemoryDefaults defaults;
    FileKeychain keychain{home / "keychain"};
    TrustStore trust{TrustStore::Namespace::receiver(), keychain, defaults};
    FakeInterfaces interfaces;
    FixedMetered metered;
    RelayRoutes relays;
    ThunderboltIPInterfaces cables{interfaces};
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    ManualExecutor main;

    StreamReceiverSettings settings() const {
        StreamReceiverSettings s;
        s.fallbackServiceName = "host";
        s.maxEncodeWide = 4096;
        s.maxEncodeHigh = 2304;
        s.installID = "11111111-2222-3333-4444-555555555555";
        return s;
    }
    StreamReceiverServices services() {
        return {queue, &main, &defaults, &trust, &interfaces, &metered, &relays, &cables};
    }
    std::shared_ptr<StreamReceiver> make() { return StreamReceiver::make(settings(), services()); }
    std::shared_ptr<StreamReceiver> make(StreamReceiverSettings s) { return StreamReceiver::make(std::move(s), services()); }
};

inline InterfaceAddressEntry address(std::string name, std::string text, bool up = true, bool loopback = false) {
    InterfaceAddressEntry entry;
    entry.name = std::move(name);
    entry.up = entry.running = up;
    entry.loopback = loopback;
    entry.numericAddress = std::move(text);
    return entry;
}

}  // namespace velkora::testing
