// The TLS settings of links to the relay service.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <span>

#include "foundation/ShortDigest.h"
#include "transport/ConnectionEndpoint.h"
#include "transport/tls/PeerPin.h"
#include "transport/tls/TlsContext.h"
#include "transport/tls/TlsIdentity.h"

namespace velkora {

namespace {

// An idle relay link sends its first keep-alive probe after 30 s; the probe interval and count
// stay at the system's settings.
constexpr int kKeepAliveIdleSeconds = 30;

// `X509_get0_pubkey` lends its key, so nothing is freed here. A missing key or a type other than
// EC ends the check early; an EC key on another curve, such as P-384, fails the group name
// comparison.
bool isP256Key(const X509* certificate) {
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
    char group[64] = {};
    size_t length = 0;
    return EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1 && std::string_view(group, length) == "prime256v1";
}

}  // namespace

// With a pin, the pin alone decides: chain of trust, host name and dates play no part.
int TlsContext::verifyRelayServerKey(X509_STORE_CTX* store, void* arg) {
    // `arg` points at the context's own `relayServer_`. `forRelay` registers this callback only
    // when a pin is present, which is what allows `*server->pin` below.
    const auto* server = static_cast<const RelayServer*>(arg);
    const X509* leaf = X509_STORE_CTX_get0_cert(store);
    // A missing leaf or a key that is not P-256 leaves `spki` empty, and the `&&` below then
    // refuses without reading it. The digests are compared as text, so a pin must be spelled
    // exactly as `sha256Hex` writes it, letter case included.
    std::optional<std::string> spki = leaf && isP256Key(leaf) ? certificateSPKI(leaf) : std::nullopt;
    const bool accepted =
        spki && sha256Hex(std::span(reinterpret_cast<const uint8_t*>(spki->data()), spki->size())) == *server->pin;
    X509_STORE_CTX_set_error(store, accepted ? X509_V_OK : X509_V_ERR_CERT_REJECTED);
    return accepted ? 1 : 0;
}

Result<std::shared_ptr<TlsContext>> TlsContext::forRelay(const SendableSecIdentity& identity, const std::string& host,
                                                         std::optional<std::string> pinnedServerKeySHA256) {
    auto made = makeRelayClient(identity);
    if (!made) return made;
    auto context = *made;
    // Stored before the callback is set, because the callback receives the address of this member,
    // not a copy.
    context->relayServer_ = RelayServer{host, std::move(pinnedServerKeySHA256)};
    SSL_CTX* ctx = context->context_;
    if (context->relayServer_->pin) {
        SSL_CTX_set_cert_verify_callback(ctx, verifyRelayServerKey, &*context->relayServer_);
        return context;
    }
    // The system's evaluation: a chain to a trusted certificate (SSL_CERT_FILE / SSL_CERT_DIR or the
    // system store) naming `host`.
    SSL_CTX_set_cert_verify_callback(ctx, nullptr, nullptr);
    // A failure here does not end the call, but its errors must leave the thread's OpenSSL queue,
    // or a later `SSL_get_error` could take them for a failure of its own connection.
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) ERR_clear_error();
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address literal is matched against the certificate's IP entries and a name against its
    // DNS entries, so the host must go to the setter of its kind.
    const bool named = IPAddress::parse(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                                              : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
    if (!named) {
        ERR_clear_error();
        return failure(kSecureConnectionUnavailable);
    }
    return context;
}

// Does nothing on a context that `forRelay` did not set up.
void TlsContext::prepareConnection(SSL* ssl, int socket) const {
    if (!relayServer_) return;
    // Server name indication carries DNS names only, so a host given as an address literal sends
    // none.
    if (!IPAddress::parse(relayServer_->host)) SSL_set_tlsext_host_name(ssl, relayServer_->host.c_str());
    int on = 1, idle = kKeepAliveIdleSeconds;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
}

}  // namespace velkora
