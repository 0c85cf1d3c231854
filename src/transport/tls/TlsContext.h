#pragma once
// The TLS settings of every device-to-device session over TCP: TLS 1.3 only, this device's identity as
// the local certificate, and instead of any chain, name or date check the pinned-key verification of
// PeerPin.h on the leaf certificate. Listeners require a client certificate. Sessions are never resumed,
// so every handshake meets the pin check. Keys are agreed on X25519 or P-256 only.
#include <memory>
#include <optional>
#include <string>

#include "foundation/loglines/RefusalLogThrottle.h"
#include "foundation/Result.h"
#include "transport/tls/PeerPin.h"
#include "transport/tls/TLSSessionConfig.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct x509_store_ctx_st X509_STORE_CTX;

namespace velkora {

class TlsContext {
public:
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // For one sender dial: accepts exactly `config.pinnedPeerSPKI`, captured now. An unusable identity
    // refuses the dial with the error "Secure connection unavailable" (and one log line).
    // `presentedKeyObserver` sees the key the peer presented before it is judged.
    static Result<std::shared_ptr<TlsContext>> forDial(const TLSSessionConfig& config,
                                                       VerificationObserver verificationObserver = {},
                                                       PresentedKeyObserver presentedKeyObserver = {});
    // For a listener: accepts the keys `acceptedKeys` returns at each handshake.
    static Result<std::shared_ptr<TlsContext>> forListener(const SendableSecIdentity& identity,
                                                           AcceptedKeysProvider acceptedKeys,
                                                           PresentedKeyObserver presentedKeyObserver = {});

    // For links to the relay service: this device's identity as the client certificate, and the server
    // checked by `pinnedServerKeySHA256` (SHA-256 of its P-256 key's SubjectPublicKeyInfo, lowercase hex)
    // when given, else by the system's trusted certificates and `host`. Such links also keep TCP alive,
    // first probe after 30 s idle.
    static Result<std::shared_ptr<TlsContext>> forRelay(const SendableSecIdentity& identity, const std::string& host,
                                                        std::optional<std::string> pinnedServerKeySHA256);

    // What a connection made with this context sets on its own socket and TLS object before the handshake.
    void prepareConnection(SSL* ssl, int socket) const;

    SSL_CTX* native() const { return context_; }
    // Refused handshakes of the connections made with this context are logged through this, throttled.
    RefusalLogThrottle& refusals() { return refusals_; }
    bool isServer() const { return server_; }

    static constexpr const char* kSecureConnectionUnavailable = "Secure connection unavailable";

    struct Verifier;  // what the verify hook of one context calls

private:
    TlsContext(bool server, SSL_CTX* context, std::unique_ptr<Verifier> verifier);
    static Result<std::shared_ptr<TlsContext>> make(bool server, const SendableSecIdentity& identity,
                                                    std::unique_ptr<Verifier> verifier);

    bool server_;
    SSL_CTX* context_;
    std::unique_ptr<Verifier> verifier_;
    RefusalLogThrottle refusals_;
    struct RelayServer {
        std::string host;
        std::optional<std::string> pin;
    };
    std::optional<RelayServer> relayServer_;
    static Result<std::shared_ptr<TlsContext>> makeRelayClient(const SendableSecIdentity& identity);
    static int verifyRelayServerKey(X509_STORE_CTX* store, void* arg);
};

}  // namespace velkora
