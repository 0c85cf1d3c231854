#include "transport/tls/TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "foundation/Log.h"

namespace velkora {

struct TlsContext::Verifier {
    AcceptedKeysProvider acceptedKeys;
    PresentedKeyObserver presentedKeyObserver;
    VerificationObserver verificationObserver;
};

namespace {

constexpr const char* kKeyExchangeGroups = "X25519:P-256";

// Replaces OpenSSL's whole chain evaluation: the stack has already checked that the peer holds the
// private key of its leaf; the pin alone decides whether that leaf identifies a trusted peer.
int verifyPinnedChain(X509_STORE_CTX* store, void* arg) {
    auto* verifier = static_cast<const TlsContext::Verifier*>(arg);
    // Only the leaf counts: a later certificate of the chain never identifies the peer.
    bool accepted = verifyPinnedPeer(X509_STORE_CTX_get0_cert(store), verifier->presentedKeyObserver,
                                     verifier->acceptedKeys, verifier->verificationObserver);
    if (!accepted) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}

}  // namespace

TlsContext::TlsContext(bool server, SSL_CTX* context, std::unique_ptr<Verifier> verifier)
    : server_(server), context_(context), verifier_(std::move(verifier)), refusals_(SystemClock::shared()) {}

TlsContext::~TlsContext() { SSL_CTX_free(context_); }

Result<std::shared_ptr<TlsContext>> TlsContext::make(bool server, const SendableSecIdentity& identity,
                                                     std::unique_ptr<Verifier> verifier) {
    SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    const TlsIdentity* own = identity.value.get();
    if (!ctx || !own || SSL_CTX_use_certificate(ctx, own->certificate()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, own->privateKey()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        SSL_CTX_free(ctx);
        log("ERROR: sec_identity_create failed — identity unusable, refusing TLS setup");
        return failure(kSecureConnectionUnavailable);
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    // Key exchange on X25519 or P-256 only: a peer naming a costly group (large finite-field groups take
    // a listener's strand for a tenth of a second per handshake) is asked for one of ours or refused.
    if (SSL_CTX_set1_groups_list(ctx, kKeyExchangeGroups) != 1) {
        ERR_clear_error();
        SSL_CTX_free(ctx);
        log("ERROR: TLS key exchange groups unavailable, refusing TLS setup");
        return failure(kSecureConnectionUnavailable);
    }
    // No tickets and no session cache: a resumed session would skip the pin check of a later handshake.
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // Read several records per system call: frames are large and come back to back.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, 64 * 1024);
    SSL_CTX_set_verify(ctx, server ? SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT : SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, verifyPinnedChain, verifier.get());
    return std::shared_ptr<TlsContext>(new TlsContext(server, ctx, std::move(verifier)));
}

Result<std::shared_ptr<TlsContext>> TlsContext::forDial(const TLSSessionConfig& config,
                                                        VerificationObserver verificationObserver,
                                                        PresentedKeyObserver presentedKeyObserver) {
    auto verifier = std::make_unique<Verifier>();
    verifier->acceptedKeys = [pinned = config.pinnedPeerSPKI] { return std::vector<std::string>{pinned}; };
    verifier->verificationObserver = std::move(verificationObserver);
    verifier->presentedKeyObserver = std::move(presentedKeyObserver);
    return make(false, config.identity, std::move(verifier));
}

Result<std::shared_ptr<TlsContext>> TlsContext::makeRelayClient(const SendableSecIdentity& identity) {
    return make(false, identity, std::make_unique<Verifier>());
}

Result<std::shared_ptr<TlsContext>> TlsContext::forListener(const SendableSecIdentity& identity,
                                                            AcceptedKeysProvider acceptedKeys,
                                                            PresentedKeyObserver presentedKeyObserver) {
    auto verifier = std::make_unique<Verifier>();
    verifier->acceptedKeys = std::move(acceptedKeys);
    verifier->presentedKeyObserver = std::move(presentedKeyObserver);
    return make(true, identity, std::move(verifier));
}

}  // namespace velkora
