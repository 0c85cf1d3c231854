/*
 * Checks a QUIC peer's leaf certificate against the pinned keys and logs each refusal; the factory
 * wraps that check in a callable holding the key source.
 */
#include "transport/QUICPeerVerification.h"

#include "foundation/Log.h"
#include "transport/PeerPin.h"

namespace velkora {

bool quicPeerIsPinned(std::string_view leafCertificateDer, const std::vector<std::string>& pinnedKeys) {
    std::string chain[] = {std::string(leafCertificateDer)};
    bool accepted = verifyPinnedPeer(chain, {}, [&] { return pinnedKeys; });
    // The certificate is read again only to pick the log text.
    if (!accepted)
        log(certificateSPKI(leafCertificateDer) ? "SECURITY: QUIC peer key is not pinned — handshake refused"
                                                : "SECURITY: QUIC peer certificate has no P-256 key — handshake refused");
    return accepted;
}

std::function<bool(std::string_view)> makeQUICPeerVerifier(PinnedKeysSource pinnedKeys) {
    return [pinnedKeys = std::move(pinnedKeys)](std::string_view leafCertificateDer) {
        // An unset source counts as an empty list, which matches no peer.
        return quicPeerIsPinned(leafCertificateDer, pinnedKeys ? pinnedKeys() : std::vector<std::string>{});
    };
}

}  // namespace velkora
