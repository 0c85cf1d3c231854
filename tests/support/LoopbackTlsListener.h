#pragma once
// A pinned TLS listener on 127.0.0.1 for tests: it presents one identity, takes the keys `acceptedKeys`
// answers at each handshake, and hands each accepted connection to `onAccept` on `queue`.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "foundation/Executor.h"
#include "transport/tls/PeerPin.h"
#include "transport/tls/TlsContext.h"
#include "transport/tls/TlsListener.h"

namespace velkora::testing {

// Listens on a port the system picks (the listener's port()); null, and the test failed, when it cannot.
inline std::shared_ptr<TlsListener> listenPinnedOnLoopback(SerialQueue& queue, std::shared_ptr<const TlsIdentity> identity,
                                                           AcceptedKeysProvider acceptedKeys,
                                                           TlsListener::ReadyHandler onAccept) {
    auto context = TlsContext::forListener({std::move(identity)}, std::move(acceptedKeys));
    EXPECT_TRUE(context.ok()) << "no listening TLS context";
    if (!context.ok()) return nullptr;
    auto made = TlsListener::listen(queue, "127.0.0.1", 0, *context, std::move(onAccept));
    EXPECT_TRUE(made.ok()) << "no TLS listener on 127.0.0.1";
    return made.ok() ? *made : nullptr;
}

}  // namespace velkora::testing
