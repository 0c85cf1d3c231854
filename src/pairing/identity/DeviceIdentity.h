#pragma once
// Making a device identity: a new P-256 key and a self-signed X.509 v3 certificate for it whose common
// name is the installation ID. The certificate is built once and never renewed; TLS between our devices
// compares keys and never judges dates, names or issuers.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"
#include "transport/tls/TlsIdentity.h"

namespace velkora {

namespace deviceidentity {
constexpr std::chrono::seconds kBackdate{86'400};            // not-before: one day before creation
constexpr std::chrono::seconds kLifetime{630'720'000};       // not-after: 7,300 days after creation
}  // namespace deviceidentity

// A new random (version 4) UUID in its 36-character upper-case hyphenated form.
std::string newInstallationID();

// A new key and its self-signed certificate, with the validity counted from `now`. The error's message
// describes what the certificate builder could not do.
Result<std::shared_ptr<const TlsIdentity>> makeDeviceIdentity(const std::string& installID,
                                                              std::chrono::system_clock::time_point now);

// The certificate's common name (the installation ID of the device that made it).
std::optional<std::string> commonNameOf(const TlsIdentity& identity);

}  // namespace velkora
