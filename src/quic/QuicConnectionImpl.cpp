/*
 * Drives one QUIC connection, dialled or accepted, with ngtcp2 for the protocol and GnuTLS for the
 * handshake. Public operations post to the strand, so the library connection, the stream lists and
 * the flags are used there without a lock; the addresses and the peer's certificate, read from
 * outside it, have mutexes. A datagram enters through onDatagram, library callbacks note what it
 * brought, afterProgress acts on a finished handshake, and flush hands data to readers and writes
 * packets. Outgoing data waits in the streams until writePackets collects it. Endings meet in
 * terminate, which acts once and frees the library objects.
 */
#include <ngtcp2/ngtcp2_crypto.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "quic/QuicEngine.h"
#include "quic/QuicPeerCertificate.h"

namespace velkora::quic {

std::string_view nameOf(ConnectionState state) {
    switch (state) {
        case ConnectionState::setup: return "setup";
        case ConnectionState::ready: return "ready";
        case ConnectionState::failed: return "failed";
        case ConnectionState::cancelled: return "cancelled";
    }
    return "unknown";
}

namespace {
// Both beginDial, which writes this text, and originOf, which looks for it, depend on it: a
// resolver's code alone cannot be told from an errno.
constexpr std::string_view kResolveFailure = "cannot resolve the host: ";
}  // namespace

// The message is tested first because a resolver code may be positive too. After that the sign
// decides: errno values are positive, ngtcp2's codes negative. ETIMEDOUT gives system,
// NGTCP2_ERR_CRYPTO gives tls, and another negative code or zero gives protocol. A close by the
// peer is reported as ECONNRESET and so counts as system.
ErrorOrigin originOf(const Error& error) {
    if (error.message.starts_with(kResolveFailure)) return ErrorOrigin::nameResolution;
    if (error.code > 0) return ErrorOrigin::system;
    if (error.code == NGTCP2_ERR_CRYPTO) return ErrorOrigin::tls;
    return ErrorOrigin::protocol;
}

namespace detail {
namespace {

// In bytes; QUIC version 1 allows at most 20.
constexpr size_t kConnectionIdLength = 18;
// Flow control in bytes: 4 MiB for a stream and 16 MiB for the connection, so four streams whose
// data nobody takes can use up the whole connection's window.
constexpr uint64_t kStreamWindow = 4u << 20;
constexpr uint64_t kConnectionWindow = 16u << 20;
constexpr ngtcp2_duration kIdleTimeout = 30 * NGTCP2_SECONDS;
// Must stay well below the idle timeout: at 5 s against 30 s, several keep-alives can be lost
// before a quiet connection is taken for dead.
constexpr ngtcp2_duration kKeepAlive = 5 * NGTCP2_SECONDS;
constexpr ngtcp2_duration kHandshakeTimeout = 10 * NGTCP2_SECONDS;

// Loops because getrandom may return fewer bytes than asked for, or be interrupted by a signal
// before it returns any.
void fillRandom(uint8_t* out, size_t length) {
    while (length > 0) {
        ssize_t n = getrandom(out, length, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort();  // no randomness: nothing safe can follow
        }
        out += n;
        length -= size_t(n);
    }
}

void randomCallback(uint8_t* dest, size_t length, const ngtcp2_rand_ctx*) { fillRandom(dest, length); }

ngtcp2_cid randomConnectionId() {
    ngtcp2_cid cid{};
    cid.datalen = kConnectionIdLength;
    fillRandom(cid.data, cid.datalen);
    return cid;
}

// The raw bytes of the ID as a map key. The length is passed along because an ID may contain zero
// bytes.
std::string idKey(const ngtcp2_cid& cid) { return std::string(reinterpret_cast<const char*>(cid.data), cid.datalen); }

// Copies the address, so the result outlives the library's path storage. The size is set after the
// copy, as it also tells an IPv4 address from an IPv6 one.
udp::endpoint endpointOf(const ngtcp2_addr& addr) {
    udp::endpoint out;
    std::memcpy(out.data(), addr.addr, addr.addrlen);
    out.resize(addr.addrlen);
    return out;
}

// The result points into the endpoint and copies nothing: the endpoint must live as long as the
// address is used, so never pass a temporary.
ngtcp2_addr addrOf(const udp::endpoint& endpoint) {
    return ngtcp2_addr{const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(endpoint.data())),
                       ngtcp2_socklen(endpoint.size())};
}

void commonSettings(ngtcp2_settings& settings, ngtcp2_transport_params& params) {
    ngtcp2_settings_default(&settings);
    // Must come from the same clock as the times later passed to reads, writes and expiry checks,
    // as the library compares them.
    settings.initial_ts = timestampNow();
    settings.handshake_timeout = kHandshakeTimeout;
    // Upper limits for the library's automatic window growth: 4 * 4 = 16 MiB for a stream, 4 * 16
    // = 64 MiB for the connection.
    settings.max_stream_window = 4 * kStreamWindow;
    settings.max_window = 4 * kConnectionWindow;
    settings.cc_algo = NGTCP2_CC_ALGO_BBR;
    ngtcp2_transport_params_default(&params);
    params.initial_max_stream_data_bidi_local = kStreamWindow;
    params.initial_max_stream_data_bidi_remote = kStreamWindow;
    params.initial_max_stream_data_uni = 0;
    params.initial_max_data = kConnectionWindow;
    params.max_idle_timeout = kIdleTimeout;
    params.disable_active_migration = 1;
}

}  // namespace

// Nanoseconds, the unit ngtcp2 counts in, from the steady clock: a change of the wall clock cannot
// fire or delay a timeout.
ngtcp2_tstamp timestampNow() {
    return ngtcp2_tstamp(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

ConnectionImpl::ConnectionImpl(Strand strand, std::shared_ptr<const TlsContext> tls, bool server)
    : strand_(strand), tls_(std::move(tls)), server_(server), timer_(strand) {
    // The TLS side finds the library connection through this reference. It holds a plain pointer
    // to this object and looks conn_ up at each call, because conn_ does not exist yet here and
    // terminate clears it later.
    binding_.ref.get_conn = &ConnectionImpl::connOf;
    binding_.ref.user_data = this;
}

// Frees what a connection that never reached terminate still holds, such as one whose setup
// failed. After terminate both pointers are null, so nothing is freed twice. No close is sent to
// the peer from here.
ConnectionImpl::~ConnectionImpl() {
    if (conn_) ngtcp2_conn_del(conn_);
    if (session_) gnutls_deinit(session_);
}

ngtcp2_conn* ConnectionImpl::connOf(ngtcp2_crypto_conn_ref* ref) {
    return static_cast<ConnectionImpl*>(ref->user_data)->conn_;
}

ngtcp2_callbacks ConnectionImpl::callbacks(bool server) {
    ngtcp2_callbacks cb{};
    if (server) {
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
        cb.extend_max_local_streams_bidi = &ConnectionImpl::onExtendMaxLocalBidi;
        // Only a client receives HANDSHAKE_DONE, so only a client waits for this callback; a
        // server takes onHandshakeCompleted as its moment.
        cb.handshake_confirmed = &ConnectionImpl::onHandshakeConfirmed;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.rand = randomCallback;
    cb.get_new_connection_id = &ConnectionImpl::onNewConnectionId;
    cb.remove_connection_id = &ConnectionImpl::onRemoveConnectionId;
    cb.handshake_completed = &ConnectionImpl::onHandshakeCompleted;
    cb.stream_open = &ConnectionImpl::onStreamOpen;
    cb.stream_close = &ConnectionImpl::onStreamClose;
    cb.stream_reset = &ConnectionImpl::onStreamReset;
    cb.stream_stop_sending = &ConnectionImpl::onStopSending;
    cb.recv_stream_data = &ConnectionImpl::onRecvStreamData;
    cb.acked_stream_data_offset = &ConnectionImpl::onAcked;
    cb.extend_max_stream_data = &ConnectionImpl::onExtendMaxStreamData;
    return cb;
}

Status ConnectionImpl::initServer(std::shared_ptr<Endpoint> endpoint, const ngtcp2_pkt_hd& header,
                                  const udp::endpoint& remote, const ListenerSettings& listener,
                                  const ngtcp2_cid* retriedFrom) {
    endpoint_ = std::move(endpoint);
    ngtcp2_settings settings;
    ngtcp2_transport_params params;
    commonSettings(settings, params);
    params.initial_max_streams_bidi = listener.maxBidirectionalStreams;
    params.initial_max_streams_uni = listener.maxUnidirectionalStreams;
    // The client checks these IDs against the ones it used, and a wrong one fails the handshake.
    // Say it first wrote to ID A and a Retry sent it to ID B: the original is then A and the
    // Retry's is B. Without a Retry the original is simply the ID in this header.
    params.original_dcid = header.dcid;
    if (retriedFrom) {
        // The client came back after our Retry: it now addresses the Retry's connection ID.
        params.original_dcid = *retriedFrom;
        params.retry_scid = header.dcid;
        params.retry_scid_present = 1;
    }
    ngtcp2_cid scid = randomConnectionId();
    // Stored before the path is built, because the path points into remote_ and the caller's
    // endpoint may not last.
    remote_ = remote;
    ngtcp2_path path{addrOf(endpoint_->local()), addrOf(remote_), nullptr};
    auto cb = callbacks(true);
    int rv = ngtcp2_conn_server_new(&conn_, &header.scid, &scid, &path, header.version, &cb, &settings, &params,
                                    nullptr, this);
    if (rv != 0) return failure(std::string("quic: ") + ngtcp2_strerror(rv), rv);
    cids_.push_back(idKey(scid));
    // The client goes on addressing the ID it already used until it has learned ours, so packets
    // to either must find this connection.
    cids_.push_back(idKey(header.dcid));
    establishBy_ = settings.initial_ts + kHandshakeTimeout;
    return finishInit(remote);
}

Status ConnectionImpl::initClient(std::shared_ptr<Endpoint> endpoint, const udp::endpoint& remote) {
    endpoint_ = std::move(endpoint);
    ngtcp2_settings settings;
    ngtcp2_transport_params params;
    commonSettings(settings, params);
    params.initial_max_streams_bidi = 0;  // the server opens no streams towards us
    params.initial_max_streams_uni = 0;
    ngtcp2_cid scid = randomConnectionId();
    // A made-up ID for the server: the first packets' keys are derived from it, and the server's
    // own ID replaces it once the server answers.
    ngtcp2_cid dcid = randomConnectionId();
    remote_ = remote;
    ngtcp2_path path{addrOf(endpoint_->local()), addrOf(remote_), nullptr};
    auto cb = callbacks(false);
    int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings, &params,
                                    nullptr, this);
    if (rv != 0) return failure(std::string("quic: ") + ngtcp2_strerror(rv), rv);
    cids_.push_back(idKey(scid));
    establishBy_ = settings.initial_ts + kHandshakeTimeout;
    return finishInit(remote);
}

// The shared end of both setups; needs endpoint_ and conn_ in place. When no TLS session can be
// made, conn_ stays set and is freed by terminate or the destructor.
Status ConnectionImpl::finishInit(const udp::endpoint& remote) {
    {
        // A dual-stack socket names an IPv4 peer as an IPv4-mapped IPv6 address; the addresses name it
        // as the IPv4 address it is.
        auto unmapped = [](const asio::ip::address& a) -> asio::ip::address {
            if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
            return a;
        };
        const udp::endpoint& local = endpoint_->local();
        const auto localAddress = unmapped(local.address()), remoteAddress = unmapped(remote.address());
        SocketAddresses addresses;
        addresses.localAddress = localAddress.to_string();
        addresses.localPort = local.port();
        if (localAddress.is_v6()) addresses.localScopeIndex = localAddress.to_v6().scope_id();
        addresses.remoteAddress = remoteAddress.to_string();
        addresses.remotePort = remote.port();
        if (remoteAddress.is_v6()) addresses.remoteScopeIndex = remoteAddress.to_v6().scope_id();
        // asio writes a scoped IPv6 address as "fe80::1%3"; the scope travels in the index instead.
        for (auto* text : {&addresses.localAddress, &addresses.remoteAddress})
            if (auto percent = text->find('%'); percent != std::string::npos) text->resize(percent);
        // The addresses are put together outside the lock and only moved in under it, since
        // socketAddresses may be called from another thread at the same time.
        std::lock_guard guard(addressesMutex_);
        addresses_ = std::move(addresses);
    }
    auto session = tls_->makeSession(server_, binding_);
    if (!session) return unexpected(session.error());
    session_ = *session;
    // The library only borrows the session; this object keeps owning it and must free it itself.
    ngtcp2_conn_set_tls_native_handle(conn_, session_);
    ngtcp2_conn_set_keep_alive_timeout(conn_, kKeepAlive);
    return {};
}

// Returns a copy. It is empty until finishInit has run, and stays filled after the connection has
// ended, as terminate does not clear it.
std::optional<SocketAddresses> ConnectionImpl::socketAddresses() const {
    std::lock_guard guard(addressesMutex_);
    return addresses_;
}

std::optional<std::string> ConnectionImpl::peerCertificate() const {
    std::lock_guard guard(binding_.acceptedLeafMutex);
    if (binding_.acceptedLeaf.empty()) return std::nullopt;
    return binding_.acceptedLeaf;
}

// ngtcp2 callbacks: they run inside read/write calls on the strand and only record what happened.

int ConnectionImpl::onHandshakeCompleted(ngtcp2_conn*, void* user) {
    auto* self = static_cast<ConnectionImpl*>(user);
    // The failure returned here makes the library call that is running fail; handleLibraryError
    // then sees handshakeRefused_ and tells the peer the reason with the matching TLS alert.
    if (!self->tls_->negotiatedOurProtocol(self->session_)) {
        self->handshakeRefused_ = true;
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    // In TLS 1.3 the client finishes before the server has checked the client's certificate; a client
    // counts as connected only once the server confirmed the handshake (its HANDSHAKE_DONE).
    if (self->server_) self->handshakeDone_ = true;
    return 0;
}

int ConnectionImpl::onHandshakeConfirmed(ngtcp2_conn*, void* user) {
    auto* self = static_cast<ConnectionImpl*>(user);
    // Only sets the flag: the state changes in afterProgress, once the library's read has
    // returned.
    if (!self->server_ && !self->handshakeRefused_) self->handshakeDone_ = true;
    return 0;
}

int ConnectionImpl::onStreamOpen(ngtcp2_conn*, int64_t id, void* user) {
    auto* self = static_cast<ConnectionImpl*>(user);
    // The stream gets a weak reference to the connection, since streams_ owns the stream and
    // strong references both ways would keep the two alive for good.
    auto stream = std::make_shared<StreamImpl>(self->strand_, self->weak_from_this(), id);
    self->streams_[id] = stream;
    // The handler is posted, not called, so that it does not run inside the library's read. Before
    // start, or with no handler, the stream waits in undelivered_.
    if (self->started_ && self->newStreamHandler_)
        asio::post(self->strand_, [handler = self->newStreamHandler_, stream] { handler(stream); });
    else
        self->undelivered_.push_back(stream);
    return 0;
}

int ConnectionImpl::onStreamClose(ngtcp2_conn*, uint32_t, int64_t id, uint64_t, void* user, void*) {
    auto* self = static_cast<ConnectionImpl*>(user);
    auto it = self->streams_.find(id);
    // A stream dropped by resetStream is no longer listed when the library reports its close;
    // there is nothing left to tell it.
    if (it == self->streams_.end()) return 0;
    it->second->onTransportClosed();
    self->streams_.erase(it);
    return 0;
}

int ConnectionImpl::onStreamReset(ngtcp2_conn*, int64_t id, uint64_t, uint64_t code, void* user, void*) {
    auto* self = static_cast<ConnectionImpl*>(user);
    // The stream ends here but stays listed until onStreamClose. Data that still comes for it is
    // discarded by onRecvStreamData.
    if (auto it = self->streams_.find(id); it != self->streams_.end())
        it->second->end(StreamState::failed,
                        Error{"stream reset by the peer (code " + std::to_string(code) + ")", ECONNRESET});
    return 0;
}

int ConnectionImpl::onStopSending(ngtcp2_conn*, int64_t id, uint64_t, void* user, void*) {
    auto* self = static_cast<ConnectionImpl*>(user);
    // The peer only refuses to read on; what it sends us may continue, so just the write side
    // closes.
    if (auto it = self->streams_.find(id); it != self->streams_.end()) it->second->writeClosed();
    return 0;
}

int ConnectionImpl::onRecvStreamData(ngtcp2_conn* conn, uint32_t flags, int64_t id, uint64_t, const uint8_t* data,
                                     size_t length, void* user, void*) {
    auto* self = static_cast<ConnectionImpl*>(user);
    auto it = self->streams_.find(id);
    if (it == self->streams_.end() || it->second->ended()) {
        // Nobody reads this stream any more: keep the connection's window moving.
        ngtcp2_conn_extend_max_stream_offset(conn, id, length);
        ngtcp2_conn_extend_max_offset(conn, length);
        return 0;
    }
    // Data is only noted here and delivered by flush. Its window is not reopened yet: that happens
    // in streamConsumed.
    if (it->second->onData(data, length, flags & NGTCP2_STREAM_DATA_FLAG_FIN)) self->arrived_.push_back(it->second);
    return 0;
}

int ConnectionImpl::onAcked(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t length, void* user, void*) {
    auto* self = static_cast<ConnectionImpl*>(user);
    // The library refers to sent bytes in the stream's own buffers until the peer acknowledges
    // them, so this tells the stream how far that has got.
    if (auto it = self->streams_.find(id); it != self->streams_.end()) it->second->onAcked(offset, length);
    return 0;
}

int ConnectionImpl::onExtendMaxStreamData(ngtcp2_conn*, int64_t id, uint64_t, void* user, void*) {
    auto* self = static_cast<ConnectionImpl*>(user);
    // Takes back the mark writePackets sets when the peer's window for this stream is full.
    if (auto it = self->streams_.find(id); it != self->streams_.end()) it->second->blocked = false;
    return 0;
}

int ConnectionImpl::onExtendMaxLocalBidi(ngtcp2_conn*, uint64_t, void* user) {
    auto* self = static_cast<ConnectionImpl*>(user);
    // Opening streams calls back into the library, so it waits until the running callback has
    // returned. The weak reference keeps the pending call from prolonging the connection's life.
    asio::post(self->strand_, [weak = self->weak_from_this()] {
        if (auto me = weak.lock()) me->openQueuedStreams();
    });
    return 0;
}

int ConnectionImpl::onNewConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t length, void* user) {
    auto* self = static_cast<ConnectionImpl*>(user);
    cid->datalen = length;
    // Both must be unpredictable: whoever knows the token can make the peer drop the connection by
    // a stateless reset.
    fillRandom(cid->data, length);
    fillRandom(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    auto key = idKey(*cid);
    self->cids_.push_back(key);
    // Without this entry the endpoint could not route packets once the peer switches to the new
    // ID.
    if (self->endpoint_) self->endpoint_->registerId(key, self->shared_from_this());
    return 0;
}

int ConnectionImpl::onRemoveConnectionId(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
    auto* self = static_cast<ConnectionImpl*>(user);
    // Undoes both records made by onNewConnectionId: the local list and the endpoint's entry.
    auto key = idKey(*cid);
    std::erase(self->cids_, key);
    if (self->endpoint_) self->endpoint_->unregisterId(key);
    return 0;
}

// Public operations: posted to the strand.

void ConnectionImpl::setStateHandler(StateHandler handler) {
    // Set the handler before calling start: posts from one thread run in order, and deliverState
    // drops a state for which no handler is set.
    asio::post(strand_, [self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->stateHandler_ = std::move(handler);
    });
}

void ConnectionImpl::setNewStreamHandler(NewStreamHandler handler) {
    // This too belongs before start, which gives the waiting streams to the handler it finds at
    // that moment and then empties the list.
    asio::post(strand_, [self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->newStreamHandler_ = std::move(handler);
    });
}

void ConnectionImpl::start() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->started_) return;
        self->started_ = true;
        // An error found before start could not be reported then, as no state is delivered until
        // started_ is set.
        if (self->setupError_) return self->terminate(ConnectionState::failed, self->setupError_);
        // The handshake or the end may have come before start. An accepted connection becomes
        // ready here, while one that already ended reports that end.
        if (self->terminated_ || self->handshakeDone_) {
            if (!self->terminated_) self->state_ = ConnectionState::ready;
            self->deliverState();
        }
        // Comes after the state has been posted, so the owner sees ready before the first stream.
        if (self->newStreamHandler_)
            for (auto& stream : self->undelivered_)
                asio::post(self->strand_, [handler = self->newStreamHandler_, stream] { handler(stream); });
        self->undelivered_.clear();
        // Dials only on the client side, and not when the connection was cancelled before it
        // started.
        if (!self->server_ && !self->conn_ && !self->terminated_) self->beginDial();
    });
}

void ConnectionImpl::beginDial() {
    // Kept in a member so that terminate can cancel a lookup still under way.
    resolver_ = std::make_shared<udp::resolver>(strand_);
    resolver_->async_resolve(
        host_, std::to_string(port_),
        asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec,
                                                                  udp::resolver::results_type results) {
            self->resolver_.reset();
            // The lookup may already have finished when cancel ran, and its result still arrives
            // here.
            if (self->terminated_) return;
            if (ec || results.empty())
                return self->terminate(ConnectionState::failed, Error{std::string(kResolveFailure) + ec.message(),
                                                                      ec.value()});
            // Only the first address the resolver returned is tried.
            auto endpoint = Endpoint::connectClient(self->strand_, results.begin()->endpoint(), self->interactiveVideo_);
            if (!endpoint) return self->terminate(ConnectionState::failed, endpoint.error());
            // The order matters: the library connection must exist before the endpoint is given
            // its client and starts receiving, and the first packet leaves last, so that the
            // answer to it finds a receiver.
            if (auto status = self->initClient(*endpoint, results.begin()->endpoint()); !status)
                return self->terminate(ConnectionState::failed, status.error());
            (*endpoint)->setClient(self);
            (*endpoint)->startReceiving();
            self->writePackets();
        }));
}

void ConnectionImpl::cancel() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->terminated_) return;
        // Before the dial has opened its socket there is no peer to tell. The close must go out
        // before terminate, which frees conn_ and lets go of the endpoint.
        if (self->conn_) {
            ngtcp2_connection_close_error reason;
            ngtcp2_connection_close_error_set_application_error(&reason, 0, nullptr, 0);
            self->sendClose(reason);
        }
        self->terminate(ConnectionState::cancelled, std::nullopt);
    });
}

std::shared_ptr<Stream> ConnectionImpl::openStream() {
    // The caller gets the stream at once, with -1 as its ID until openQueuedStreams assigns a real
    // one.
    auto stream = std::make_shared<StreamImpl>(strand_, weak_from_this(), -1);
    asio::post(strand_, [self = shared_from_this(), stream] {
        // On an ended connection the stream ends the same way the connection did, with the same
        // error, instead of waiting for ever.
        if (self->terminated_) return stream->end(ConnectionState::cancelled == self->state_ ? StreamState::cancelled
                                                                                              : StreamState::failed,
                                                  self->error_);
        self->unopened_.push_back(stream);
        self->openQueuedStreams();
    });
    return stream;
}

// Opens waiting streams in the order they were asked for. Called when a stream is added, when a
// client becomes ready and when the peer raises its limit; before the handshake is done it leaves
// them waiting.
void ConnectionImpl::openQueuedStreams() {
    if (!conn_ || !handshakeDone_ || terminated_) return;
    bool opened = false;
    while (!unopened_.empty()) {
        auto stream = unopened_.front();
        // A stream ended while it waited must not use up one of the streams the peer allows.
        if (stream->ended()) {
            unopened_.pop_front();
            continue;
        }
        int64_t id = -1;
        int rv = ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr);
        // The stream stays at the front. With three waiting and room for two, two open and the
        // third waits for onExtendMaxLocalBidi. Any other error fails just that stream.
        if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED) break;
        unopened_.pop_front();
        if (rv != 0) {
            stream->end(StreamState::failed, Error{std::string("cannot open a stream: ") + ngtcp2_strerror(rv), rv});
            continue;
        }
        streams_[id] = stream;
        stream->assignId(id);
        opened = true;
    }
    if (opened) scheduleWrite();
}

// Packets in and out.

void ConnectionImpl::onDatagram(const uint8_t* data, size_t length, const udp::endpoint& remote) {
    if (!conn_ || terminated_) return;
    // Holds the connection while the library works on it, because ending it below may drop the
    // last other reference.
    auto keep = shared_from_this();
    ngtcp2_path path{addrOf(endpoint_->local()), addrOf(remote), nullptr};
    ngtcp2_pkt_info info{};
    // The callbacks above run inside this call. Nothing is written afterwards: flush does that, so
    // several datagrams can share one round of answers.
    int rv = ngtcp2_conn_read_pkt(conn_, &path, &info, data, length, timestampNow());
    if (rv != 0) return handleLibraryError(rv, "read");
    afterProgress();
}

void ConnectionImpl::flush() {
    // A read completes once for all the bytes of a batch, not with the first packet's: a reader that
    // takes what there is then waits on the next hand-over for the rest of the batch, and its bytes are
    // copied twice.
    auto arrived = std::move(arrived_);
    arrived_.clear();
    for (auto& stream : arrived) stream->deliverArrived();
    if (!terminated_) writePackets();
}

void ConnectionImpl::afterProgress() {
    if (terminated_) return;
    if (handshakeDone_ && state_ == ConnectionState::setup) {
        if (server_) {
            // A server's state remains setup until start, so this point is reached again with
            // later datagrams; the flag makes sure the connection is handed on once.
            if (!handedOn_) {
                handedOn_ = true;
                endpoint_->handOn(shared_from_this());
            }
        } else {
            state_ = ConnectionState::ready;
            deliverState();
            openQueuedStreams();
        }
    }
}

void ConnectionImpl::scheduleWrite() {
    // Many requests within one run of the strand become a single write, which can fill packets
    // better.
    if (writeScheduled_ || terminated_) return;
    writeScheduled_ = true;
    asio::post(strand_, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before writing, so that a request made during the write schedules another one.
        self->writeScheduled_ = false;
        self->writePackets();
    });
}

void ConnectionImpl::streamConsumed(int64_t id, size_t bytes) {
    // A negative ID means the stream was never opened, so there is no window to extend.
    if (!conn_ || terminated_ || id < 0) return;
    ngtcp2_conn_extend_max_stream_offset(conn_, id, bytes);
    ngtcp2_conn_extend_max_offset(conn_, bytes);
    // The larger windows help the peer only once a packet has told it of them.
    scheduleWrite();
}

void ConnectionImpl::resetStream(int64_t id) {
    if (!conn_ || terminated_) return;
    ngtcp2_conn_shutdown_stream(conn_, id, 0);
    // Later callbacks for this ID find nothing, and data still arriving for it has its window
    // given back in onRecvStreamData.
    streams_.erase(id);
    scheduleWrite();
}

void ConnectionImpl::writePackets() {
    if (!conn_ || terminated_ || !endpoint_) return;
    // After a close was sent or received, no ordinary packets may follow.
    if (ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) return;
    // Packets of one size to one destination leave together, as many as one system call takes (a
    // shorter packet ends a batch).
    const size_t maxPacket = ngtcp2_conn_get_max_tx_udp_payload_size(conn_);
    // The packet size may grow during the connection, so the room is checked at each call; the
    // buffer never shrinks.
    if (batch_.size() < Endpoint::kMaxSegments * maxPacket) batch_.resize(Endpoint::kMaxSegments * maxPacket);
    size_t used = 0, segment = 0, segments = 0;
    udp::endpoint destination;
    auto sendBatch = [&] {
        if (segments) endpoint_->sendSegments(destination, batch_.data(), used, segment);
        used = segment = segments = 0;
    };
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info info{};
    ngtcp2_tstamp now = timestampNow();
    std::vector<std::shared_ptr<StreamImpl>> candidates;
    // The list shares ownership, so the plain pointer taken from it below stays valid even if
    // streams_ changes during the loop.
    for (auto& [id, stream] : streams_)
        if (stream->hasUnsent()) candidates.push_back(stream);
    size_t next = 0;
    // Limits one call to 4096 finished packets, so that a large transfer does not hold the strand
    // without end.
    for (size_t packets = 0; packets < 4096;) {
        while (next < candidates.size() && !candidates[next]->hasUnsent()) ++next;
        StreamImpl* stream = next < candidates.size() ? candidates[next].get() : nullptr;
        std::array<ngtcp2_vec, 16> vectors;
        size_t count = 0;
        size_t total = 0;
        bool fin = false;
        // Asks the library to keep a packet open while it has room, so that small pieces of
        // several streams travel together.
        uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
        // With no stream left, -1 lets the library complete a packet still open and send its own
        // frames, such as acknowledgements.
        int64_t id = -1;
        if (stream) {
            id = stream->id();
            count = stream->unsentVectors(vectors.data(), vectors.size(), total, fin);
            if (fin) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
        }
        ngtcp2_ssize written = -1;
        ngtcp2_ssize n = ngtcp2_conn_writev_stream(conn_, &ps.path, &info, batch_.data() + used, maxPacket, &written,
                                                   flags, id, vectors.data(), count, now);
        if (n < 0) {
            // The data was taken but the packet is still open, so this round does not count as a
            // packet. The end of the stream counts as sent only when all was taken: with 600 of
            // 1000 bytes written, it is not.
            if (n == NGTCP2_ERR_WRITE_MORE && stream) {
                stream->consumed(size_t(written), fin && size_t(written) == total);
                // No progress with this stream: without moving on, the loop would offer it again
                // for ever.
                if (written == 0 && !fin) ++next;
                continue;
            }
            if (stream && n == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
                stream->blocked = true;
                ++next;
                continue;
            }
            if (stream && (n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND)) {
                stream->writeClosed();
                ++next;
                continue;
            }
            // Packets already built in the batch still leave before the connection is closed for
            // the error.
            sendBatch();
            return handleLibraryError(int(n), "write");
        }
        // A finished packet may hold none of this stream's data, for which written is -1; the next
        // round then turns to the next stream.
        if (stream) {
            if (written >= 0)
                stream->consumed(size_t(written), fin && size_t(written) == total);
            else
                ++next;
        }
        // Nothing is left to send, or congestion control or pacing allows no more for now.
        if (n == 0) break;
        const size_t length = size_t(n);
        const udp::endpoint to = endpointOf(ps.path.remote);
        if (segments && (length > segment || to != destination)) {
            // This packet cannot join the batch: send the batch and start a new one with it.
            const size_t start = used;
            sendBatch();
            // The packet lies behind the batch just sent and moves to the front. The two ranges
            // can overlap: 1350 bytes moved from offset 1200 reach into themselves.
            std::memmove(batch_.data(), batch_.data() + start, length);
        }
        if (!segments) {
            segment = length;
            destination = to;
        }
        used += length;
        ++segments;
        // A batch is cut into pieces of the first packet's size, so only its last may be shorter:
        // 1200, 1200 and 700 leave as one batch of 3100 bytes. It also ends when full in packets,
        // or when another of full size would exceed the byte limit.
        if (length < segment || segments == Endpoint::kMaxSegments || used + segment > Endpoint::kMaxSegmentedBytes)
            sendBatch();
        ++packets;
    }
    sendBatch();
    // Tells the library when this burst left, from which it works out when pacing allows the next.
    ngtcp2_conn_update_pkt_tx_time(conn_, now);
    armTimer();
}

void ConnectionImpl::armTimer() {
    if (!conn_ || terminated_) return;
    ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
    // Until the handshake is done our own deadline counts too, even if the library has nothing due
    // before it.
    if (!handshakeDone_) expiry = std::min(expiry, establishBy_);
    // A wait armed for the same moment or an earlier one stays: when it fires early the library finds
    // nothing due and the timer is armed again for what is. Moving a pending wait cancels it, and each
    // cancelled wait is a handler run of its own on the pool; nearly every write moves the expiry on.
    if (timerPending_ && timerExpiry_ <= expiry) return;
    if (expiry == UINT64_MAX) return;
    ngtcp2_tstamp now = timestampNow();
    timerPending_ = true;
    timerExpiry_ = expiry;
    // A moment already past gives a wait of zero; the unsigned subtraction would otherwise wrap to
    // a huge one.
    timer_.expires_after(std::chrono::nanoseconds(expiry > now ? expiry - now : 0));
    timer_.async_wait(asio::bind_executor(strand_, [weak = weak_from_this(), expiry](const asio::error_code& ec) {
        if (ec == asio::error::operation_aborted) return;
        auto self = weak.lock();
        // A wait replaced by an earlier one may have fired already, and then arrives without the
        // aborted error. Its own moment differs from timerExpiry_, which shows that it is out of
        // date.
        if (!self || self->timerExpiry_ != expiry) return;
        self->timerPending_ = false;
        self->onTimer();
    }));
}

void ConnectionImpl::onTimer() {
    if (!conn_ || terminated_) return;
    auto keep = shared_from_this();
    const ngtcp2_tstamp now = timestampNow();
    // The library's handshake timeout ends once this side's handshake completed; a client is connected
    // only when the server confirms. A refusal whose close was lost would otherwise keep the dial
    // waiting for the idle timeout.
    if (!handshakeDone_ && now >= establishBy_) return giveUpHandshake();
    int rv = ngtcp2_conn_handle_expiry(conn_, now);
    if (rv != 0) return handleLibraryError(rv, "timer");
    // Sends what the expiry made due, such as lost data or a keep-alive, and arms the timer for
    // the next moment.
    writePackets();
}

// Turns a library error into the connection's end. When the peer closed, the idle time ran out or
// the library asks to drop the connection, it ends without a packet; otherwise the peer is told
// why first.
void ConnectionImpl::handleLibraryError(int error, const char* during) {
    switch (error) {
        case NGTCP2_ERR_DRAINING: {
            ngtcp2_connection_close_error reason;
            ngtcp2_conn_get_connection_close_error(conn_, &reason);
            std::string kind = reason.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION ? "application"
                                                                                                  : "transport";
            return terminate(ConnectionState::failed,
                             Error{"connection closed by the peer (" + kind + " code " +
                                       std::to_string(reason.error_code) + ")",
                                   ECONNRESET});
        }
        case NGTCP2_ERR_IDLE_CLOSE:
            return terminate(ConnectionState::failed, Error{"connection idle timeout", ETIMEDOUT});
        case NGTCP2_ERR_HANDSHAKE_TIMEOUT: return giveUpHandshake();
        case NGTCP2_ERR_DROP_CONN:
            return terminate(ConnectionState::failed, Error{"connection dropped", ECONNABORTED});
        default: break;
    }
    ngtcp2_connection_close_error reason;
    std::string text;
    if (error == NGTCP2_ERR_CRYPTO) {
        uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&reason, alert, nullptr, 0);
        text = "TLS handshake failed (alert " + std::to_string(alert) + ")";
        const char* name = gnutls_alert_get_name(gnutls_alert_description_t(alert));
        tls_->logRefusal(binding_, name ? std::string(name) : "alert " + std::to_string(alert));
    } else if (handshakeRefused_) {
        // Tested by the flag because the library reports just a failed callback, which does not
        // say what was refused.
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&reason, 120 /* no_application_protocol */,
                                                                    nullptr, 0);
        text = "peer did not agree on the application protocol";
        tls_->logRefusal(binding_, text);
    } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&reason, error, nullptr, 0);
        text = std::string("quic ") + during + " failed: " + ngtcp2_strerror(error);
    }
    sendClose(reason);
    // Keeps the library's negative code, by which originOf tells a TLS failure from a protocol
    // one.
    terminate(ConnectionState::failed, Error{text, error});
}

void ConnectionImpl::giveUpHandshake() {
    // Say so: the other end frees what it holds for this handshake at once instead of at its own
    // deadline (a listener admits only so many handshakes at a time).
    ngtcp2_connection_close_error reason;
    ngtcp2_connection_close_error_set_transport_error(&reason, NGTCP2_NO_ERROR, nullptr, 0);
    sendClose(reason);
    terminate(ConnectionState::failed, Error{"handshake timed out", ETIMEDOUT});
}

void ConnectionImpl::sendClose(const ngtcp2_connection_close_error& reason) {
    if (!conn_ || !endpoint_) return;
    // Writing a close puts the library into its closing period, so a second call sends nothing.
    if (ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) return;
    std::array<uint8_t, 1500> buffer;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info info{};
    ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &info, buffer.data(), buffer.size(),
                                                        &reason, timestampNow());
    // When no close could be built, nothing is sent and the caller ends the connection all the
    // same.
    if (n > 0) endpoint_->send(endpointOf(ps.path.remote), buffer.data(), size_t(n));
}

void ConnectionImpl::terminate(ConnectionState state, std::optional<Error> error) {
    if (terminated_) return;
    // Removing the connection from its endpoint below may drop the last other reference while this
    // method still uses its members.
    auto keep = shared_from_this();
    // Set before the streams end: a resetStream called from there returns at once and cannot erase
    // from streams_ while the loop walks it.
    terminated_ = true;
    timer_.cancel();
    if (resolver_) resolver_->cancel();
    StreamState streamState = state == ConnectionState::cancelled ? StreamState::cancelled : StreamState::failed;
    for (auto& [id, stream] : streams_) stream->end(streamState, error);
    for (auto& stream : unopened_) stream->end(streamState, error);
    for (auto& stream : undelivered_) stream->end(streamState, error);
    streams_.clear();
    unopened_.clear();
    undelivered_.clear();
    state_ = state;
    error_ = std::move(error);
    // Posts copies of the state and error, so the handler runs after this clean-up is complete.
    deliverState();
    if (endpoint_) endpoint_->remove(keep);
    endpoint_.reset();
    if (conn_) ngtcp2_conn_del(conn_);
    // Cleared so that the strand's later calls see there is no connection and the destructor does
    // not free it again.
    conn_ = nullptr;
    if (session_) gnutls_deinit(session_);
    session_ = nullptr;
}

void ConnectionImpl::deliverState() {
    // An end reached before start is not lost: it stays in state_ and start calls this again.
    if (!started_ || !stateHandler_ || state_ == ConnectionState::setup) return;
    asio::post(strand_, [handler = stateHandler_, state = state_, error = error_] { handler(state, error); });
}

}  // namespace detail

std::optional<std::string> peerCertificateOf(const Connection& connection) {
    // A connection of another kind gives null here and thus no certificate.
    const auto* made = dynamic_cast<const detail::ConnectionImpl*>(&connection);
    return made ? made->peerCertificate() : std::nullopt;
}

}  // namespace velkora::quic
