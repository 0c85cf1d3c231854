#pragma once
// The QUIC side's peer check: the peer's leaf certificate key against the pinned keys, read afresh at
// every handshake, through the one pin comparison the TCP side uses too.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

class RefusalLogThrottle;

using PinnedKeysSource = std::function<std::vector<std::string>()>;

// True exactly when the leaf certificate carries a P-256 key whose pinned form is one of `pinnedKeys`
// (the verification every TLS handshake between our devices runs). A refusal is logged as a security
// event, through `refusals` when given.
bool quicPeerIsPinned(std::string_view leafCertificateDer, const std::vector<std::string>& pinnedKeys,
                      RefusalLogThrottle* refusals = nullptr);

// A listener's verifier: its refusals share one throttle (8 lines per 10 s, then a count), so that a
// stranger dialling again and again cannot fill the log.
std::function<bool(std::string_view)> makeQUICPeerVerifier(PinnedKeysSource pinnedKeys);

}  // namespace velkora
