#pragma once
// The parts of the program's sender-session factory for a test that dials one paired receiver: the given
// X display, the test's defaults and privacy gate, and the pin of `receiverIdentity` for `peer` (every
// other peer is unpaired). Tests that include this link velkora_app and velkora_pairing.
#include <memory>
#include <optional>
#include <string>

#include "app/SenderSessionFactory.h"
#include "app/WindowRequestQueues.h"
#include "app/X11SenderPlatform.h"
#include "support/TlsTestIdentities.h"

namespace velkora::testing {

inline SenderSessionFactory::Dependencies pairedSenderParts(const std::string& display, UserDefaults& defaults,
                                                            PrivacyGate& privacy, const std::string& peer,
                                                            std::shared_ptr<const TlsIdentity> senderIdentity,
                                                            std::shared_ptr<const TlsIdentity> receiverIdentity) {
    SenderSessionFactory::Dependencies parts;
    parts.makePlatform = [display] { return X11SenderPlatform::open(display, {}); };
    parts.defaults = &defaults;
    parts.privacyGate = &privacy;
    const std::string key = keyOf(receiverIdentity);
    parts.tlsFor = [peer, key, senderIdentity](const std::string& asked) -> std::optional<TLSSessionConfig> {
        if (asked != peer) return std::nullopt;
        return TLSSessionConfig{{senderIdentity}, key, asked};
    };
    parts.pinnedKeyOf = [peer, key](const std::string& asked) -> std::optional<std::string> {
        if (asked != peer) return std::nullopt;
        return key;
    };
    parts.hostUserName = [] { return std::optional<std::string>("Ada Lovelace"); };
    addWindowRequestQueues(parts.workspace);  // as the program makes them
    return parts;
}

}  // namespace velkora::testing
