#pragma once
// The ngtcp2 side of the QUIC layer: an endpoint (one UDP socket and the connections it carries), a
// connection (ngtcp2 + GnuTLS session, its timer and streams) and a stream (send buffer kept until acked,
// receive buffer released to flow control as the reader takes it). Everything here runs on one strand.
// Internal to the QUIC layer.
#include <ngtcp2/ngtcp2.h>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/PendingConnectionGate.h"
#include "foundation/AsioQueue.h"
#include "quic/QuicConnection.h"
#include "quic/QuicListener.h"
#include "quic/QuicTls.h"

namespace velkora::quic::detail {

using udp = asio::ip::udp;
class ConnectionImpl;

ngtcp2_tstamp timestampNow();

class StreamImpl final : public Stream, public std::enable_shared_from_this<StreamImpl> {
public:
    StreamImpl(Strand strand, std::weak_ptr<ConnectionImpl> connection, int64_t id);

    int64_t id() const override { return id_.load(); }
    void setStateHandler(StateHandler handler) override;
    void start() override;
    void receive(size_t minimum, size_t maximum, ReceiveCompletion completion) override;
    void send(std::string bytes, bool finish, SendCompletion completion) override;
    void cancel() override;

    // On the strand, from the connection.
    void assignId(int64_t id);
    // Bytes of the stream from a datagram; true when the stream now waits for `deliverArrived`, which
    // the connection calls once the batch of datagrams they came in has been read.
    bool onData(const uint8_t* data, size_t length, bool fin);
    void deliverArrived();
    void onAcked(uint64_t offset, uint64_t length);
    void onTransportClosed();
    void end(StreamState state, std::optional<Error> error);
    bool hasUnsent() const;
    // Fills `vectors` with unsent bytes; `fin` says whether our FIN may follow them in this write.
    size_t unsentVectors(ngtcp2_vec* vectors, size_t capacity, size_t& total, bool& fin) const;
    void consumed(size_t bytes, bool finWritten);
    void writeClosed();
    bool ended() const { return state_ == StreamState::failed || state_ == StreamState::cancelled; }
    bool blocked = false;

private:
    struct PendingReceive {
        size_t minimum;
        size_t maximum;
        ReceiveCompletion completion;
        std::string taken;  // the bytes of this read so far, copied straight from the packets
    };
    void takeBuffered();
    struct SendWaiter {
        uint64_t end;
        bool fin;
        SendCompletion completion;
    };
    void deliverState();
    void tryCompleteReceive();
    void completeSends();

    Strand strand_;
    std::weak_ptr<ConnectionImpl> connection_;
    std::atomic<int64_t> id_;
    StateHandler handler_;
    bool started_ = false;
    StreamState state_ = StreamState::setup;
    std::optional<Error> error_;
    // Receive side.
    std::string received_;
    size_t readPosition_ = 0;
    bool finReceived_ = false;
    bool arrived_ = false;  // bytes came since the last `deliverArrived`
    std::optional<PendingReceive> pending_;
    // Send side: chunks stay until the peer acknowledged them (ngtcp2 may resend from them).
    std::deque<std::string> chunks_;
    uint64_t chunksBase_ = 0;  // stream offset of chunks_.front()
    uint64_t sentOffset_ = 0;
    uint64_t queuedEnd_ = 0;
    bool finQueued_ = false;
    bool finSent_ = false;
    bool writeClosed_ = false;
    std::deque<SendWaiter> sendWaiters_;
};

class Endpoint;

class ConnectionImpl final : public Connection, public std::enable_shared_from_this<ConnectionImpl> {
public:
    ConnectionImpl(Strand strand, std::shared_ptr<const TlsContext> tls, bool server);
    ~ConnectionImpl() override;

    // Server: from the first Initial packet of a client. Client: towards `remote`.
    // `retriedFrom`: the connection ID the client first used, when it came back with our Retry token.
    Status initServer(std::shared_ptr<Endpoint> endpoint, const ngtcp2_pkt_hd& header, const udp::endpoint& remote,
                      const ListenerSettings& settings, const ngtcp2_cid* retriedFrom = nullptr);
    Status initClient(std::shared_ptr<Endpoint> endpoint, const udp::endpoint& remote);
    // A dial whose set-up failed before it had an endpoint: `start` reports this.
    void setFailedBeforeStart(Error error) { setupError_ = std::move(error); }
    void setDialTarget(std::string host, uint16_t port, bool interactiveVideo) {
        host_ = std::move(host);
        port_ = port;
        interactiveVideo_ = interactiveVideo;
    }

    void setStateHandler(StateHandler handler) override;
    void setNewStreamHandler(NewStreamHandler handler) override;
    void start() override;
    void cancel() override;
    std::shared_ptr<Stream> openStream() override;
    std::optional<SocketAddresses> socketAddresses() const override;
    std::optional<std::string> peerCertificate() const;
    bool peerPortClosed() const override { return peerPortClosed_.load(); }
    // The endpoint's socket (a dial's own, connected to the peer) reported the peer's port closed.
    void notePeerPortClosed() { peerPortClosed_.store(true); }

    // On the strand. A datagram is read at once; the reads its bytes complete and what it calls for are
    // done by `flush`, once per batch of datagrams.
    void onDatagram(const uint8_t* data, size_t length, const udp::endpoint& remote);
    void flush();
    void scheduleWrite();
    void streamConsumed(int64_t id, size_t bytes);
    void resetStream(int64_t id);
    bool handedOn() const { return handedOn_; }
    const std::vector<std::string>& connectionIds() const { return cids_; }

private:
    static ngtcp2_callbacks callbacks(bool server);
    static ngtcp2_conn* connOf(ngtcp2_crypto_conn_ref* ref);
    static int onHandshakeCompleted(ngtcp2_conn*, void* self);
    static int onHandshakeConfirmed(ngtcp2_conn*, void* self);
    static int onStreamOpen(ngtcp2_conn*, int64_t id, void* self);
    static int onStreamClose(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t code, void* self, void*);
    static int onStreamReset(ngtcp2_conn*, int64_t id, uint64_t, uint64_t code, void* self, void*);
    static int onStopSending(ngtcp2_conn*, int64_t id, uint64_t code, void* self, void*);
    static int onRecvStreamData(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t, const uint8_t* data,
                                size_t length, void* self, void*);
    static int onAcked(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t length, void* self, void*);
    static int onExtendMaxStreamData(ngtcp2_conn*, int64_t id, uint64_t, void* self, void*);
    static int onExtendMaxLocalBidi(ngtcp2_conn*, uint64_t, void* self);
    static int onNewConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t length, void* self);
    static int onRemoveConnectionId(ngtcp2_conn*, const ngtcp2_cid* cid, void* self);

    Status finishInit(const udp::endpoint& remote);
    void beginDial();
    void afterProgress();
    void writePackets();
    void armTimer();
    void onTimer();
    void handleLibraryError(int error, const char* during);
    void sendClose(const ngtcp2_connection_close_error& reason);
    // The handshake took too long: tells the peer and fails.
    void giveUpHandshake();
    void terminate(ConnectionState state, std::optional<Error> error);
    void openQueuedStreams();
    void deliverState();

    Strand strand_;
    std::shared_ptr<const TlsContext> tls_;
    bool server_;
    std::shared_ptr<Endpoint> endpoint_;
    ngtcp2_conn* conn_ = nullptr;
    gnutls_session_t session_ = nullptr;
    TlsBinding binding_;
    udp::endpoint remote_;
    mutable std::mutex addressesMutex_;  // written once on the strand, read from any thread
    std::optional<SocketAddresses> addresses_;
    asio::steady_timer timer_;
    std::map<int64_t, std::shared_ptr<StreamImpl>> streams_;
    std::deque<std::shared_ptr<StreamImpl>> unopened_;
    std::vector<std::shared_ptr<StreamImpl>> undelivered_;
    std::vector<std::shared_ptr<StreamImpl>> arrived_;  // streams that read bytes in this batch of datagrams
    std::vector<std::string> cids_;
    StateHandler stateHandler_;
    NewStreamHandler newStreamHandler_;
    std::optional<Error> setupError_;
    std::string host_;
    uint16_t port_ = 0;
    bool interactiveVideo_ = false;
    std::shared_ptr<udp::resolver> resolver_;
    std::vector<uint8_t> batch_;  // packets written but not yet sent
    bool started_ = false;
    bool handshakeDone_ = false;
    bool handshakeRefused_ = false;
    bool handedOn_ = false;
    bool terminated_ = false;
    bool writeScheduled_ = false;
    bool timerPending_ = false;
    ngtcp2_tstamp timerExpiry_ = 0;
    ngtcp2_tstamp establishBy_ = UINT64_MAX;  // the handshake must be confirmed by then
    ConnectionState state_ = ConnectionState::setup;
    std::optional<Error> error_;
    std::atomic<bool> peerPortClosed_{false};
};

// One UDP socket and the connections on it. A server endpoint accepts new connections while it has an
// acceptor (a started listener); a client endpoint carries exactly one connection. The socket closes when
// nothing uses it any more.
class Endpoint final : public std::enable_shared_from_this<Endpoint> {
public:
    struct Acceptor {
        std::shared_ptr<const TlsContext> tls;
        ListenerSettings settings;
        std::function<void(std::shared_ptr<ConnectionImpl>)> onConnection;
        std::function<void(Error)> onFailure;
    };
    // Most handshakes in progress at once, and of one source (an IPv4 address, an IPv6 /64).
    static constexpr size_t kMaxPendingHandshakes = 32;
    static constexpr size_t kMaxPendingHandshakesPerSource = 8;
    // While more than this many run, a new Initial without a valid Retry token is answered with a Retry:
    // only a peer that receives at its address comes back, so forged addresses take no slot. From here on
    // the gate is under pressure: a source already holding handshakes is dropped at random, one that keeps
    // its share full is refused for 30 s, and the waits shrink; when the slots are full the oldest
    // handshake (of a refused source first, else of the source holding the most) is ended to make room,
    // proven or not.
    static constexpr size_t kRetryAbovePendingHandshakes = kMaxPendingHandshakes / 2;

    static Result<std::shared_ptr<Endpoint>> bindServer(Strand strand, uint16_t port, bool interactiveVideo);
    static Result<std::shared_ptr<Endpoint>> connectClient(Strand strand, const udp::endpoint& remote,
                                                           bool interactiveVideo);
    Endpoint(Strand strand, udp::socket socket);

    // Starts the receive loop unless it already runs.
    void startReceiving();
    void send(const udp::endpoint& to, const uint8_t* data, size_t length);
    // Sends `length` bytes as datagrams of `segment` bytes each (the last may be shorter) in one system
    // call where the kernel can split them (UDP segmentation offload), one call per datagram otherwise.
    void sendSegments(const udp::endpoint& to, const uint8_t* data, size_t length, size_t segment);
    // Most datagrams, and bytes, one `sendSegments` call takes (the kernel's limits for one UDP send).
    static constexpr size_t kMaxSegments = 64;
    static constexpr size_t kMaxSegmentedBytes = 65000;
    const udp::endpoint& local() const { return local_; }
    Strand& strand() { return strand_; }

    // One listener at a time owns the endpoint (identified by `owner`); a listener made again for the same
    // port while connections still live takes over the endpoint once the previous one let go.
    bool claimForListener(uint64_t owner);
    void releaseClaim(uint64_t owner);
    void setAcceptor(uint64_t owner, Acceptor acceptor);
    void clearAcceptor(uint64_t owner);
    bool isOpen() const { return open_.load(); }

    void setClient(std::shared_ptr<ConnectionImpl> connection);
    void registerId(const std::string& id, const std::shared_ptr<ConnectionImpl>& connection);
    void unregisterId(const std::string& id);
    void handOn(const std::shared_ptr<ConnectionImpl>& connection);
    void remove(const std::shared_ptr<ConnectionImpl>& connection);

private:
    // One read from the socket: `length` bytes made of datagrams of `segment` bytes (the last may be
    // shorter), or an errno.
    struct Received {
        size_t length = 0;
        size_t segment = 0;
        int error = 0;
    };
    void receiveNext();
    Received receiveOne();
    void onReadable(const asio::error_code& error);
    void dispatch(const uint8_t* data, size_t length, const udp::endpoint& from);
    void closeIfUnused();

    Strand strand_;
    udp::socket socket_;
    udp::endpoint local_;
    udp::endpoint sender_;
    std::vector<uint8_t> buffer_;
    bool segmentationOffload_ = true;  // off once the kernel refused it
    std::atomic<bool> open_{true};
    bool receiving_ = false;
    std::mutex closing_;  // a claim and the close of an unused socket never overlap
    std::atomic<uint64_t> claimedBy_{0};
    uint64_t acceptorOwner_ = 0;
    std::optional<Acceptor> acceptor_;
    std::shared_ptr<ConnectionImpl> client_;
    std::map<std::string, std::shared_ptr<ConnectionImpl>> byId_;
    std::set<std::shared_ptr<ConnectionImpl>> connections_;
    std::vector<std::shared_ptr<ConnectionImpl>> touched_;  // connections that read datagrams in this batch
    // Handshakes in progress, each holding its slot until it is handed on or removed.
    SerialQueue gateTimers_{"quic.endpoint.pending"};
    RefusalLogThrottle refusals_{SystemClock::shared()};
    PendingConnectionGate pendingGate_;
    std::map<const ConnectionImpl*, std::shared_ptr<PendingConnectionGate::Ticket>> pendingTickets_;
    std::array<uint8_t, 32> retrySecret_{};  // keys this endpoint's Retry tokens
    void sendRetry(const ngtcp2_pkt_hd& header, const udp::endpoint& from);
};

}  // namespace velkora::quic::detail
