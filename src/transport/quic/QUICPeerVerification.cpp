/*
 * Checks a peer's leaf certificate against the pinned keys and logs each refusal, directly or
 * through a throttle. The listener's verifier wraps that check and adds the key source and a
 * shared throttle.
 */
#include "transport/quic/QUICPeerVerification.h"

#include "foundation/Log.h"
#include "foundation/loglines/RefusalLogThrottle.h"
#include "transport/tls/PeerPin.h"

namespace velkora {

bool quicPeerIsPinned(std::string_view leafCertificateDer, const std::vector<std::string>& pinnedKeys,
                      RefusalLogThrottle* refusals) {
    std::string chain[] = {std::string(leafCertificateDer)};
    bool accepted = verifyPinnedPeer(chain, {}, [&] { return pinnedKeys; });
    if (accepted) return true;
    // The verdict is already made; looking for a key here only picks the wording of the log line.
    std::string line = certificateSPKI(leafCertificateDer)
                           ? "SECURITY: QUIC peer key is not pinned \u2014 handshake refused"
                           : "SECURITY: QUIC peer certificate has no P-256 key \u2014 handshake refused";
    if (refusals) refusals->log(std::move(line));
    else log(line);
    return false;
}

std::function<bool(std::string_view)> makeQUICPeerVerifier(PinnedKeysSource pinnedKeys) {
    // Held by shared_ptr so that copies of the returned function count refusals together.
    auto refusals = std::make_shared<RefusalLogThrottle>(SystemClock::shared());
    return [pinnedKeys = std::move(pinnedKeys), refusals](std::string_view leafCertificateDer) {
        // An empty source gives an empty list, which refuses every peer.
        return quicPeerIsPinned(leafCertificateDer, pinnedKeys ? pinnedKeys() : std::vector<std::string>{},
                                refusals.get());
    };
}

}  // namespace velkora
