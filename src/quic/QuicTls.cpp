/*
 * Builds GnuTLS sessions for QUIC from one loaded identity and judges each peer's certificate.
 * make loads the credentials once; makeSession then sets up one session per connection and stores
 * a pointer to that connection's TlsBinding in it. During the handshake GnuTLS calls verifyPeer,
 * which finds the settings through that binding and records the outcome there for logRefusal.
 * Sessions point at the context and its credentials without owning them, so the context must
 * outlive its sessions.
 */
#include "quic/QuicTls.h"

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <cstring>
#include <string_view>

#include "foundation/Clock.h"

namespace velkora::quic::detail {
namespace {

// TLS 1.3 only, keys agreed on X25519 or P-256 only: a peer naming a costly group (large finite-field
// groups take the listener's strand for a third of a second per handshake) is asked for one of ours.
constexpr const char* kPriorities =
    "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1";

// GnuTLS goes on with the handshake only on 0, so a missing binding, acceptPeer function or
// certificate ends in -1 just like a refusal by acceptPeer.
int verifyPeer(gnutls_session_t session) {
    auto* binding = static_cast<TlsBinding*>(gnutls_session_get_ptr(session));
    const TlsContext* target = binding ? binding->context : nullptr;
    if (!target || !target->settings().acceptPeer) return -1;
    unsigned int count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
    if (!chain || count == 0) return -1;  // no certificate: refused
    // Set before acceptPeer is asked, so both verdicts count as judged; a peer without a
    // certificate has already left and is still logged by logRefusal.
    binding->peerJudged = true;
    // Entry 0 is the peer's own certificate. The view borrows GnuTLS's memory, hence the copy into
    // acceptedLeaf.
    std::string_view leaf(reinterpret_cast<const char*>(chain[0].data), chain[0].size);
    if (!target->settings().acceptPeer(leaf)) return -1;
    std::lock_guard guard(binding->acceptedLeafMutex);
    binding->acceptedLeaf.assign(leaf);
    return 0;
}

}  // namespace

Result<std::shared_ptr<TlsContext>> TlsContext::make(TlsSettings settings, bool requireIdentity) {
    // ALPN sends the length of a name in one byte, so 1 to 255 bytes fit.
    if (settings.alpn.empty() || settings.alpn.size() > 255) return failure("application protocol name is unusable");
    std::shared_ptr<TlsContext> context(new TlsContext(std::move(settings)));
    if (int rv = gnutls_certificate_allocate_credentials(&context->credentials_); rv != 0)
        return failure(std::string("credentials: ") + gnutls_strerror(rv), rv);
    const auto& s = context->settings_;
    gnutls_datum_t cert{reinterpret_cast<unsigned char*>(const_cast<char*>(s.certificatePem.data())),
                        unsigned(s.certificatePem.size())};
    gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(s.privateKeyPem.data())),
                       unsigned(s.privateKeyPem.size())};
    // Only a client with neither text stops here, with empty credentials. If just one of the two
    // is given, the load below still runs and reports the error.
    if (s.certificatePem.empty() && s.privateKeyPem.empty() && !requireIdentity) return context;
    int rv = gnutls_certificate_set_x509_key_mem2(context->credentials_, &cert, &key, GNUTLS_X509_FMT_PEM,
                                                  nullptr, 0);
    if (rv < 0) return failure(std::string("identity: ") + gnutls_strerror(rv), rv);
    return context;
}

TlsContext::~TlsContext() {
    if (credentials_) gnutls_certificate_free_credentials(credentials_);
}

// On success the caller owns the session and must release it with gnutls_deinit.
Result<gnutls_session_t> TlsContext::makeSession(bool server, TlsBinding& binding) const {
    gnutls_session_t session = nullptr;
    unsigned flags = (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA | GNUTLS_NO_TICKETS;
    if (int rv = gnutls_init(&session, flags); rv != 0) return failure(std::string("tls: ") + gnutls_strerror(rv), rv);
    // The session exists from here on, so each failing step has to release it before returning.
    auto fail = [&](int rv, const char* what) {
        gnutls_deinit(session);
        return failure(std::string(what) + ": " + gnutls_strerror(rv), rv);
    };
    int rv = server ? ngtcp2_crypto_gnutls_configure_server_session(session)
                    : ngtcp2_crypto_gnutls_configure_client_session(session);
    if (rv != 0) return fail(GNUTLS_E_INTERNAL_ERROR, "quic tls configuration");
    if ((rv = gnutls_priority_set_direct(session, kPriorities, nullptr)) != 0) return fail(rv, "tls priorities");
    if ((rv = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials_)) != 0)
        return fail(rv, "tls credentials");
    if (server) gnutls_certificate_server_set_request(session, GNUTLS_CERT_REQUIRE);
    gnutls_session_set_verify_function(session, verifyPeer);
    gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(settings_.alpn.data())),
                        unsigned(settings_.alpn.size())};
    if ((rv = gnutls_alpn_set_protocols(session, &alpn, 1, GNUTLS_ALPN_MANDATORY)) != 0)
        return fail(rv, "tls alpn");
    // verifyPeer needs both the context and the session pointer, so they are set before the
    // session is handed out and a handshake can start.
    binding.context = this;
    gnutls_session_set_ptr(session, &binding);
    return session;
}

void TlsContext::logRefusal(const TlsBinding& binding, const std::string& reason) const {
    // A peer refused by the pin check was logged by that check.
    if (binding.peerJudged) return;
    refusals_.log("SECURITY: QUIC handshake refused (" + reason + ")");
}

// Also false while no protocol has been selected.
bool TlsContext::negotiatedOurProtocol(gnutls_session_t session) const {
    gnutls_datum_t selected{};
    if (gnutls_alpn_get_selected_protocol(session, &selected) != 0) return false;
    return std::string_view(reinterpret_cast<const char*>(selected.data), selected.size) == settings_.alpn;
}

}  // namespace velkora::quic::detail

namespace velkora::quic {

// Loads the identity into a context that is dropped at once. Empty PEM texts fail because an
// identity is required, and so does an unusable alpn, which make checks first.
Status checkIdentity(const TlsSettings& settings) {
    auto context = detail::TlsContext::make(settings, true);
    if (!context) return unexpected(context.error());
    return {};
}

}  // namespace velkora::quic
