#pragma once
// A relay service for tests, written from the relay line protocol: a TLS 1.3 server that names every
// client by the relay ID of its certificate key (SHA-256 of the key's uncompressed point), answers a
// control link's "register" with "status", sends "ping" and "notice" when the test asks, pairs a "dial"
// with an "incoming" to the peer and that peer's "accept", and then joins the two links byte for byte.
// It can be told to stay silent, to refuse registrations, or to send broken lines first. Its own test
// CA signs its certificate (for the address it listens on), so a client can check it by the system's
// rules with the CA in SSL_CERT_FILE, or by a pin of the server key. Runs on the shared io_context.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <deque>
#include <future>
#include <thread>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "foundation/AsioQueue.h"
#include "foundation/ShortDigest.h"

namespace velkora::testing {

struct TestRelayOptions {
    std::string address = "127.0.0.1";
    // The addresses its certificate names; none: `address` alone.
    std::vector<std::string> names;
    uint16_t port = 0;
    bool silent = false;            // never sends "status"
    bool refuseRegistration = false;  // answers "register" with {"ok":false}
    bool brokenLinesFirst = false;  // sends undecodable lines and an unknown op before "status"
    std::chrono::seconds acceptWait{10};
};

class TestRelay {
public:
    using Options = TestRelayOptions;

    explicit TestRelay(Options options = {})
        : options_(std::move(options)), strand_(asio::make_strand(sharedIoContext())), acceptor_(strand_),
          tls_(asio::ssl::context::tls_server) {
        makeCertificates();
        SSL_CTX* ctx = tls_.native_handle();
        SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
        SSL_CTX_use_certificate(ctx, serverCertificate_.get());
        SSL_CTX_use_PrivateKey(ctx, serverKey_.get());
        // Every client presents its device identity, a self-signed certificate: its key names it.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, [](int, X509_STORE_CTX*) { return 1; });
        asio::ip::tcp::endpoint where(asio::ip::make_address(options_.address), options_.port);
        acceptor_.open(where.protocol());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        acceptor_.bind(where);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        asio::post(strand_, [this] { acceptNext(); });
    }

    ~TestRelay() {
        onStrand([this] {
            stopped_ = true;
            std::error_code ignored;
            for (auto& [id, tunnel] : pending_) tunnel.timer->cancel();
            acceptor_.close(ignored);
            for (auto& weak : sessions_)
                if (auto s = weak.lock()) s->stream.lowest_layer().close(ignored);
        });
        std::unique_lock lock(mutex_);
        drained_.wait(lock, [this] { return live_.load() == 0; });
    }

    uint16_t port() const { return port_; }
    const std::string& address() const { return options_.address; }
    // The CA certificate in PEM form, for SSL_CERT_FILE.
    std::string caPem() const { return pem(caCertificate_.get()); }
    // SHA-256 of the server key's DER SubjectPublicKeyInfo, lowercase hex: the pin of this server.
    std::string serverKeySHA256() const {
        unsigned char* der = nullptr;
        const int length = i2d_PUBKEY(serverKey_.get(), &der);
        std::string hex = sha256Hex(std::span(der, size_t(length)));
        OPENSSL_free(der);
        return hex;
    }

    // The relay IDs with a registered control link, and with their roles.
    std::map<std::string, std::string> registered() {
        return onStrand([this] {
            std::map<std::string, std::string> out;
            for (auto& [id, control] : controls_)
                if (auto s = control.lock()) out[id] = s->role;
            return out;
        });
    }
    bool waitUntilRegistered(const std::string& relayID, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return waitFor(limit, [&] { return registered().count(relayID) > 0; });
    }
    int pongs() const { return pongs_.load(); }
    size_t tunnelsJoined() const { return joined_.load(); }
    // A line to every registered control link, or to one.
    void sendControl(const nlohmann::json& message, std::optional<std::string> relayID = std::nullopt) {
        onStrand([&] {
            for (auto& [id, control] : controls_)
                if (!relayID || id == *relayID)
                    if (auto s = control.lock()) write(s, message.dump() + "\n");
        });
    }
    // Closes every control link (the clients see their input end).
    void dropControls() {
        onStrand([this] {
            std::error_code ignored;
            for (auto& [id, control] : controls_)
                if (auto s = control.lock()) s->stream.lowest_layer().close(ignored);
        });
    }

    static std::string relayIDOf(X509* certificate) {
        EVP_PKEY* key = X509_get0_pubkey(certificate);
        if (!key) return {};
        unsigned char point[65];
        size_t length = 0;
        if (EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", point, sizeof point, &length) != 1 || length != 65)
            return {};
        return sha256Hex(std::span(point, length));
    }

private:
    using Stream = asio::ssl::stream<asio::ip::tcp::socket>;
    struct Session {
        Session(asio::ip::tcp::socket socket, asio::ssl::context& tls) : stream(std::move(socket), tls) {}
        Stream stream;
        std::string input;  // read and not yet handled
        std::string relayID, role;
        struct Write {
            std::string bytes;
            std::function<void()> then;
        };
        std::deque<Write> writes;
        std::shared_ptr<Session> partner;  // the other end once joined
        bool closed = false;
    };
    using SessionPtr = std::shared_ptr<Session>;
    struct PendingTunnel {
        SessionPtr dialer;
        std::string callee;
        std::shared_ptr<asio::steady_timer> timer;
    };
    template <class T>
    using Owned = std::unique_ptr<T, void (*)(T*)>;

    template <class F>
    auto onStrand(F f) -> decltype(f()) {
        std::promise<decltype(f())> done;
        asio::post(strand_, [&] {
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                done.set_value();
            } else {
                done.set_value(f());
            }
        });
        return done.get_future().get();
    }
    static bool waitFor(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Counts a handler in flight, so the destructor can wait until none is left.
    template <class F>
    auto tracked(F f) {
        ++live_;
        auto guard = std::shared_ptr<void>(nullptr, [this](void*) {
            std::lock_guard lock(mutex_);
            --live_;
            drained_.notify_all();
        });
        return [f = std::move(f), guard](auto&&... args) mutable { f(std::forward<decltype(args)>(args)...); };
    }

    void acceptNext() {
        acceptor_.async_accept(strand_, tracked([this](const std::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec || stopped_) return;
            std::error_code ignored;
            socket.set_option(asio::ip::tcp::no_delay(true), ignored);  // lines and tunnel bytes go out as written
            auto session = std::make_shared<Session>(std::move(socket), tls_);
            sessions_.push_back(session);
            session->stream.async_handshake(Stream::server, tracked([this, session](const std::error_code& ec) {
                if (ec || stopped_) return close(session);
                session->relayID = relayIDOf(SSL_get0_peer_certificate(session->stream.native_handle()));
                readLine(session);
            }));
            acceptNext();
        }));
    }

    void readLine(const SessionPtr& session) {
        asio::async_read_until(session->stream, asio::dynamic_buffer(session->input), '\n',
                               tracked([this, session](const std::error_code& ec, size_t length) {
                                   if (ec || stopped_) return close(session);
                                   std::string line = session->input.substr(0, length - 1);
                                   session->input.erase(0, length);
                                   auto message = nlohmann::json::parse(line, nullptr, false);
                                   if (!handle(session, message)) return;
                                   readLine(session);
                               }));
    }

    static std::string text(const nlohmann::json& message, const char* key) {
        if (!message.is_object() || !message.contains(key) || !message[key].is_string()) return {};
        return message[key].get<std::string>();
    }

    // False when the session stops reading lines (it became a tunnel end).
    bool handle(const SessionPtr& session, const nlohmann::json& message) {
        const std::string op = text(message, "op");
        if (op == "register") {
            session->role = text(message, "role");
            if (options_.refuseRegistration) {
                write(session, "{\"ok\":false,\"error\":\"refused\"}\n");
                return true;
            }
            controls_[session->relayID] = session;
            if (options_.brokenLinesFirst) write(session, "not json\n[1,2]\n{\"v\":\"one\"}\n{\"op\":\"later\"}\n");
            if (!options_.silent) write(session, "{\"op\":\"status\"}\n");
        } else if (op == "pong") {
            ++pongs_;
        } else if (op == "dial") {
            const std::string to = text(message, "to");
            auto callee = controls_.count(to) ? controls_[to].lock() : nullptr;
            if (!callee) {
                write(session, "{\"ok\":false,\"error\":\"offline\"}\n");
                return false;
            }
            const std::string id = "t" + std::to_string(++nextTunnel_);
            auto timer = std::make_shared<asio::steady_timer>(strand_, options_.acceptWait);
            pending_[id] = PendingTunnel{session, to, timer};
            timer->async_wait(tracked([this, id](const std::error_code& ec) {
                if (ec || !pending_.count(id)) return;
                auto dialer = pending_[id].dialer;
                pending_.erase(id);
                write(dialer, "{\"ok\":false,\"error\":\"unreachable\"}\n");
            }));
            nlohmann::json incoming{{"op", "incoming"}, {"tunnel", id}, {"from", session->relayID}, {"service", text(message, "service")}};
            write(callee, incoming.dump() + "\n");
            return false;  // the dialer's link waits for its peer
        } else if (op == "accept") {
            auto found = pending_.find(text(message, "tunnel"));
            if (found == pending_.end() || found->second.callee != session->relayID) {
                write(session, "{\"ok\":false,\"error\":\"unknown tunnel\"}\n");
                return false;
            }
            auto dialer = found->second.dialer;
            found->second.timer->cancel();
            pending_.erase(found);
            join(dialer, session);
            return false;
        }
        return true;
    }

    // Writes go out one at a time, in order; `then` runs once this one is written.
    void write(const SessionPtr& session, std::string bytes, std::function<void()> then = {}) {
        if (session->closed) return;
        session->writes.push_back({std::move(bytes), std::move(then)});
        if (session->writes.size() == 1) writeNext(session);
    }
    void writeNext(const SessionPtr& session) {
        asio::async_write(session->stream, asio::buffer(session->writes.front().bytes),
                          tracked([this, session](const std::error_code& ec, size_t) {
                              auto then = std::move(session->writes.front().then);
                              session->writes.pop_front();
                              if (ec) return close(session);
                              if (!session->writes.empty()) writeNext(session);
                              if (then) then();
                          }));
    }

    // Both links learn "ok"; from then on each one's bytes go to the other, those already read first.
    // A tunnel link sends nothing after its request line until it has its reply, so no bytes of it wait
    // inside the stream's buffers and nothing is being written to it: from here OpenSSL reads and writes
    // its non-blocking socket itself, and the splice waits only when a side has nothing or no room.
    void join(const SessionPtr& a, const SessionPtr& b) {
        ++joined_;
        a->partner = b;
        b->partner = a;
        if (!a->writes.empty() || !b->writes.empty()) return close(a);  // not a tunnel link's state
        for (const auto& s : {a, b}) {
            std::error_code ignored;
            auto& socket = s->stream.lowest_layer();
            socket.non_blocking(true, ignored);
            SSL* ssl = s->stream.native_handle();
            SSL_set_fd(ssl, socket.native_handle());
            SSL_set_read_ahead(ssl, 1);
        }
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
            auto direction = std::make_shared<Direction>(Direction{from, to, "{\"ok\":true}\n" + std::exchange(from->input, {})});
            direction->filled = direction->chunk.size();
            direction->chunk.resize(std::max(direction->chunk.size(), kChunk));
            pump(direction);
        }
    }

    // One direction of a joined pair: at most one chunk of 64 KiB in flight, read only once the one
    // before is written; the end or failure of either link closes both once that chunk is out. After a
    // run of chunks the strand's other work goes first.
    struct Direction {
        SessionPtr from, to;
        std::string chunk;
        size_t filled = 0, written = 0;
        bool last = false;  // the source ended behind this chunk
    };
    static constexpr size_t kChunk = 65536;
    static constexpr int kChunksPerTurn = 16;

    void pump(const std::shared_ptr<Direction>& d) {
        for (int turn = 0; turn < kChunksPerTurn; ++turn) {
            if (stopped_ || d->from->closed || d->to->closed) return closeBoth(d);
            SSL* out = d->to->stream.native_handle();
            while (d->written < d->filled) {
                ERR_clear_error();
                const int n = SSL_write(out, d->chunk.data() + d->written, int(d->filled - d->written));
                if (n > 0) {
                    d->written += size_t(n);
                    continue;
                }
                const int error = SSL_get_error(out, n);
                if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) return waitUntil(d, d->to, error == SSL_ERROR_WANT_READ);
                return closeBoth(d);
            }
            if (d->last) return closeBoth(d);
            d->filled = d->written = 0;
            SSL* in = d->from->stream.native_handle();
            while (d->filled < kChunk) {
                ERR_clear_error();
                const int n = SSL_read(in, d->chunk.data() + d->filled, int(kChunk - d->filled));
                if (n > 0) {
                    d->filled += size_t(n);
                    continue;
                }
                const int error = SSL_get_error(in, n);
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                    d->last = true;
                } else if (d->filled == 0) {
                    return waitUntil(d, d->from, error == SSL_ERROR_WANT_READ);
                }
                break;
            }
        }
        asio::post(strand_, tracked([this, d] { pump(d); }));
    }
    void waitUntil(const std::shared_ptr<Direction>& d, const SessionPtr& on, bool reading) {
        using Socket = asio::ip::tcp::socket;
        on->stream.lowest_layer().async_wait(reading ? Socket::wait_read : Socket::wait_write,
                                             tracked([this, d](const std::error_code& ec) {
                                                 if (ec) return closeBoth(d);
                                                 pump(d);
                                             }));
    }
    void closeBoth(const std::shared_ptr<Direction>& d) {
        close(d->from);
        close(d->to);
    }

    void close(const SessionPtr& session) {
        if (session->closed) return;
        session->closed = true;
        std::error_code ignored;
        session->stream.lowest_layer().close(ignored);
        if (auto partner = std::exchange(session->partner, nullptr)) close(partner);
        for (auto it = controls_.begin(); it != controls_.end(); ++it) {
            if (it->second.lock() == session) {
                controls_.erase(it);
                break;
            }
        }
    }

    static std::string pem(X509* certificate) {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, certificate);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        std::string out(data, size_t(length));
        BIO_free(bio);
        return out;
    }
    static Owned<EVP_PKEY> newKey() { return Owned<EVP_PKEY>(EVP_EC_gen("P-256"), EVP_PKEY_free); }
    static Owned<X509> newCertificate(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey,
                                      const std::vector<std::pair<int, std::string>>& extensions, long serial) {
        Owned<X509> certificate(X509_new(), X509_free);
        X509* x = certificate.get();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
        X509_set_pubkey(x, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
        X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(x));
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
        for (const auto& [nid, value] : extensions) {
            if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str())) {
                X509_add_ext(x, ext, -1);
                X509_EXTENSION_free(ext);
            }
        }
        X509_sign(x, issuerKey, EVP_sha256());
        return certificate;
    }
    void makeCertificates() {
        caKey_ = newKey();
        caCertificate_ = newCertificate(caKey_.get(), "Velkora Test Relay CA", nullptr, caKey_.get(),
                                        {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,keyCertSign"}}, 1);
        serverKey_ = newKey();
        std::string san;
        for (const auto& name : options_.names.empty() ? std::vector<std::string>{options_.address} : options_.names) {
            std::error_code notAnAddress;
            asio::ip::make_address(name, notAnAddress);
            san += (san.empty() ? "" : ",") + std::string(notAnAddress ? "DNS:" : "IP:") + name;
        }
        serverCertificate_ = newCertificate(serverKey_.get(), "relay", caCertificate_.get(), caKey_.get(),
                                            {{NID_basic_constraints, "CA:FALSE"}, {NID_subject_alt_name, san}}, 2);
    }

    Options options_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ssl::context tls_;
    uint16_t port_ = 0;
    Owned<EVP_PKEY> caKey_{nullptr, EVP_PKEY_free};
    Owned<X509> caCertificate_{nullptr, X509_free};
    Owned<EVP_PKEY> serverKey_{nullptr, EVP_PKEY_free};
    Owned<X509> serverCertificate_{nullptr, X509_free};
    std::vector<std::weak_ptr<Session>> sessions_;
    std::map<std::string, std::weak_ptr<Session>> controls_;
    std::map<std::string, PendingTunnel> pending_;
    uint64_t nextTunnel_ = 0;
    bool stopped_ = false;
    std::atomic<int> pongs_{0};
    std::atomic<size_t> joined_{0};
    std::atomic<int> live_{0};
    std::mutex mutex_;
    std::condition_variable drained_;
};

}  // namespace velkora::testing
