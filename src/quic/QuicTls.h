#pragma once
// GnuTLS for QUIC: one credential set per identity, sessions configured for TLS 1.3 only, one ALPN,
// key exchange on X25519 or P-256, a required peer certificate, no session tickets, and the peer check
// in GnuTLS's verify hook. Internal to the QUIC layer.
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <memory>
#include <mutex>
#include <string>

#include "foundation/loglines/RefusalLogThrottle.h"
#include "foundation/Result.h"
#include "quic/QuicTlsSettings.h"

namespace velkora::quic::detail {

class TlsContext;

// What a GnuTLS session points at: the ngtcp2 helper reads `ref` (the first member, so both share one
// address); our verify hook reads `context`.
struct TlsBinding {
    ngtcp2_crypto_conn_ref ref{};
    const TlsContext* context = nullptr;
    bool peerJudged = false;  // the peer's certificate reached the pin check
    // The DER of the leaf certificate the pin check accepted; written during the handshake, read from
    // any thread afterwards.
    mutable std::mutex acceptedLeafMutex;
    std::string acceptedLeaf;
};

class TlsContext {
public:
    // A client may go without an identity (it then presents no certificate); a server may not.
    static Result<std::shared_ptr<TlsContext>> make(TlsSettings settings, bool requireIdentity);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // A new session for one connection, bound to `binding` (which must outlive the session).
    Result<gnutls_session_t> makeSession(bool server, TlsBinding& binding) const;
    // True when the handshake agreed on our application protocol.
    bool negotiatedOurProtocol(gnutls_session_t session) const;
    const TlsSettings& settings() const { return settings_; }
    // Logs a refused handshake of a session of this context (throttled), unless the pin check already
    // logged why it refused the peer.
    void logRefusal(const TlsBinding& binding, const std::string& reason) const;

private:
    explicit TlsContext(TlsSettings settings) : settings_(std::move(settings)), refusals_(SystemClock::shared()) {}
    TlsSettings settings_;
    mutable RefusalLogThrottle refusals_;
    gnutls_certificate_credentials_t credentials_ = nullptr;
};

}  // namespace velkora::quic::detail
