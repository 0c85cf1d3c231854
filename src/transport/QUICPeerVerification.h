#pragma once
// The QUIC side's peer check: the peer's leaf certificate key against the pinned keys, read afresh at
// every handshake, through the one pin comparison the TCP side uses too.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

using PinnedKeysSource = std::function<std::vector<std::string>()>;

// True exactly when the leaf certificate carries a P-256 key whose pinned form is one of `pinnedKeys`
// (the verification every TLS handshake between our devices runs). A refusal is logged as a security
// event.
bool quicPeerIsPinned(std::string_view leafCertificateDer, const std::vector<std::string>& pinnedKeys);

std::function<bool(std::string_view)> makeQUICPeerVerifier(PinnedKeysSource pinnedKeys);

}  // namespace velkora
