#include "transport/QUICPeerVerification.h"

#include "foundation/Log.h"
#include "transport/PeerPin.h"

namespace velkora {

bool quicPeerIsPinned(std::string_view leafCertificateDer, const std::vector<std::string>& pinnedKeys) {
    auto presented = subjectPublicKeyInfoOfCertificate(leafCertificateDer);
    if (presented) {
        for (const auto& pin : pinnedKeys)
            if (peerKeyMatchesPin(*presented, pin)) return true;
    }
    log(presented ? "SECURITY: QUIC peer key is not pinned — handshake refused"
                  : "SECURITY: QUIC peer certificate unreadable — handshake refused");
    return false;
}

std::function<bool(std::string_view)> makeQUICPeerVerifier(PinnedKeysSource pinnedKeys) {
    return [pinnedKeys = std::move(pinnedKeys)](std::string_view leafCertificateDer) {
        return quicPeerIsPinned(leafCertificateDer, pinnedKeys ? pinnedKeys() : std::vector<std::string>{});
    };
}

}  // namespace velkora
