#pragma once
// The QUIC side's peer check: the peer's leaf certificate key against the pinned keys, read afresh at
// every handshake, through the one pin comparison the TCP side uses too.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

using PinnedKeysSource = std::function<std::vector<std::string>()>;

// True exactly when the leaf certificate's SubjectPublicKeyInfo equals one of the pinned keys. A refusal
// is logged as a security event.
bool quicPeerIsPinned(std::string_view leafCertificateDer, const std::vector<std::string>& pinnedKeys);

std::function<bool(std::string_view)> makeQUICPeerVerifier(PinnedKeysSource pinnedKeys);

}  // namespace velkora
