/*
 * Stands in for the relay, loopback and listening sockets, so that a client can be driven step by
 * step without real input or output. Bytes from the test wait as chunks until a receive asks for
 * them, and receives wait until a chunk, the end of input or a cancel can answer them. Bytes from
 * the client collect in one string. State changes and completions reach the client only when the
 * test runs the shared scheduler, which must outlive these objects. The network keeps what it
 * hands out in vectors, so a test finds a connection by the order in which it was made.
 */
#pragma once
// Relay connections that live in memory on a manually advanced scheduler: the test makes them ready,
// fails them, hands them bytes and reads what the client sent. Completions run as posted jobs.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "routes/RelayConnection.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {

class FakeRelayConnection final : public RelayConnection, public std::enable_shared_from_this<FakeRelayConnection> {
public:
    FakeRelayConnection(ManualScheduler& queue, uint16_t localPort) : queue_(queue), localPort_(localPort) {}

    void setStateHandler(StateHandler handler) override { handler_ = std::move(handler); }
    void start() override { started = true; }
    // The flag is set before flush() so that waiting reads complete as failed, and those
    // completions are queued ahead of the cancelled state. A second call does nothing, so the
    // state is reported once.
    void cancel() override {
        if (cancelled) return;
        cancelled = true;
        flush();
        tell(State::cancelled);
    }
    // The outcome is fixed at the call and only its report is delayed: bytes sent before the link
    // is ready, or after a cancel, are not recorded and complete with false, even if the link
    // becomes ready before the job runs.
    void send(std::string bytes, std::function<void(bool)> done) override {
        const bool sent = !cancelled && ready;
        if (sent) this->sent += bytes;
        queue_.post([done = std::move(done), sent] {
            if (done) done(sent);
        });
    }
    // Reads are answered in the order they were asked; one that finds nothing stays queued for the
    // next deliver(), endInput() or cancel().
    void receive(size_t maximum, std::function<void(Received)> done) override {
        reads.push_back({maximum, std::move(done)});
        flush();
    }
    std::optional<uint16_t> localPort() const override {
        if (!ready) return std::nullopt;
        return localPort_;
    }

    // What the test does.
    void becomeReady() {
        // Set before the handler is told, so a handler that sends at once succeeds.
        ready = true;
        tell(State::ready);
    }
    // Only reports the state: waiting reads stay queued and the flags keep their values.
    void fail() { tell(State::failed); }
    void deliver(std::string bytes) {
        incoming.push_back(std::move(bytes));
        flush();
    }
    void endInput() {
        inputEnded = true;
        flush();
    }
    // The lines the client sent, and forgets them.
    std::string takeSent() { return std::exchange(sent, {}); }

    bool started = false;
    bool ready = false;
    bool cancelled = false;
    bool inputEnded = false;
    std::string sent;
    std::deque<std::string> incoming;  // each entry arrives as one read

private:
    struct Read {
        size_t maximum;
        std::function<void(Received)> done;
    };
    // The job holds its own copy of the handler, so it neither needs the connection to be alive
    // nor notices a handler set later.
    void tell(State state) {
        auto handler = handler_;
        queue_.post([handler, state] {
            if (handler) handler(state);
        });
    }
    // Pairs waiting reads with chunks, one chunk at most per read. With "abcdef" waiting, a read
    // of at most 4 gets "abcd" and the next gets "ef"; a following chunk is not joined to it.
    void flush() {
        while (!reads.empty() && (!incoming.empty() || inputEnded || cancelled)) {
            Read read = std::move(reads.front());
            reads.pop_front();
            Received received;
            // Tested first, so a cancel wins over bytes that were delivered but not yet read.
            if (cancelled) {
                received.failed = true;
            } else if (!incoming.empty()) {
                std::string& next = incoming.front();
                received.bytes = next.substr(0, read.maximum);
                next.erase(0, received.bytes.size());
                if (next.empty()) incoming.pop_front();
                // The last bytes carry the end with them if the input has already ended; otherwise
                // the end arrives later as a read without bytes.
                received.ended = incoming.empty() && inputEnded;
            } else {
                received.ended = true;
            }
            // The lambda is mutable because a const closure could not move the received bytes out
            // to the callback.
            queue_.post([done = std::move(read.done), received = std::move(received)]() mutable { done(std::move(received)); });
        }
    }

    ManualScheduler& queue_;
    uint16_t localPort_;
    StateHandler handler_;
    std::deque<Read> reads;
};

class FakeRelayListener final : public RelayListener {
public:
    FakeRelayListener(ManualScheduler& queue, uint16_t port, bool fails) : queue_(queue), port_(port), fails_(fails) {}
    void setStateHandler(std::function<void(State)> handler) override { stateHandler_ = std::move(handler); }
    void setConnectionHandler(std::function<void(std::shared_ptr<RelayConnection>, uint16_t)> handler) override {
        connectionHandler_ = std::move(handler);
    }
    void start() override {
        // The job uses the listener itself, so the listener must live until the scheduler has run
        // it. A cancel before then silences the report.
        queue_.post([this] {
            if (!cancelled && stateHandler_) stateHandler_(fails_ ? State::failed : State::ready);
        });
    }
    void cancel() override {
        cancelled = true;
        // Clearing the handlers also releases whatever they captured.
        stateHandler_ = nullptr;
        connectionHandler_ = nullptr;
    }
    std::optional<uint16_t> port() const override { return port_; }

    // A local connection from `sourcePort`; refused (nothing) once the listener is gone.
    std::shared_ptr<FakeRelayConnection> connect(uint16_t sourcePort) {
        if (cancelled || !connectionHandler_) return nullptr;
        auto connection = std::make_shared<FakeRelayConnection>(queue_, port_);
        // An accepted connection is usable from the start, so no ready state is reported. The
        // handler runs inside this call, not as a posted job.
        connection->ready = true;
        connectionHandler_(connection, sourcePort);
        return connection;
    }
    bool cancelled = false;

private:
    ManualScheduler& queue_;
    uint16_t port_;
    bool fails_;
    std::function<void(State)> stateHandler_;
    std::function<void(std::shared_ptr<RelayConnection>, uint16_t)> connectionHandler_;
};

class FakeRelayNetwork final : public RelayNetwork {
public:
    explicit FakeRelayNetwork(ManualScheduler& queue) : queue_(queue) {}

    std::shared_ptr<RelayConnection> relayConnection() override {
        if (!relayAvailable) return nullptr;
        // Ports count up from a base for each kind, which keeps them apart in a route table: the
        // third relay link gets 50002, the first loopback connection 41000 and the first listener
        // 42000.
        relays.push_back(std::make_shared<FakeRelayConnection>(queue_, uint16_t(50000 + relays.size())));
        return relays.back();
    }
    std::shared_ptr<RelayConnection> loopbackConnection(uint16_t port) override {
        // Pushed together with the connection, so the same index in both vectors describes the
        // same call.
        loopbackPorts.push_back(port);
        loopbacks.push_back(std::make_shared<FakeRelayConnection>(queue_, uint16_t(41000 + loopbacks.size())));
        return loopbacks.back();
    }
    std::shared_ptr<RelayListener> loopbackListener() override {
        listeners.push_back(std::make_shared<FakeRelayListener>(queue_, uint16_t(42000 + listeners.size()), listenersFail));
        return listeners.back();
    }

    bool relayAvailable = true;
    // Read when a listener is made, so changing it does not affect existing listeners.
    bool listenersFail = false;
    std::vector<std::shared_ptr<FakeRelayConnection>> relays;
    std::vector<std::shared_ptr<FakeRelayConnection>> loopbacks;
    std::vector<uint16_t> loopbackPorts;
    std::vector<std::shared_ptr<FakeRelayListener>> listeners;

private:
    ManualScheduler& queue_;
};

}  // namespace velkora::testing
