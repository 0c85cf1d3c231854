#pragma once
// Device identities for TLS tests (fresh ones, as the pairing code makes them), their keys in pinned
// form, and waiting on a future with a generous limit. Tests that include this link velkora_pairing.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "pairing/identity/DeviceIdentity.h"
#include "transport/tls/PeerPin.h"

namespace velkora::testing {

inline std::shared_ptr<const TlsIdentity> newIdentity() {
    auto made = makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
    EXPECT_TRUE(made.ok());
    return *made;
}

inline std::string keyOf(const std::shared_ptr<const TlsIdentity>& identity) {
    return certificateSPKI(identity->certificateDer()).value_or("");
}

// Fails the test (instead of hanging it) when nothing comes within ten seconds.
template <class T>
T await(std::future<T> future) {
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        throw std::runtime_error("nothing came within 10 s");
    return future.get();
}

}  // namespace velkora::testing
