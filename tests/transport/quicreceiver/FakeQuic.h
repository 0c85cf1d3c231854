#pragma once
// In-memory stand-ins for the QUIC layer's connection and stream: every handler runs at once on the
// test's thread, and the test plays the peer.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quic/QuicConnection.h"
#include "quic/QuicListener.h"
#include "transport/framing/StreamPreface.h"

namespace velkora::testing {

class FakeStream final : public quic::Stream {
public:
    explicit FakeStream(int64_t id) : id_(id) {}
    int64_t id() const override { return id_; }
    void setStateHandler(StateHandler handler) override { handler_ = std::move(handler); }
    void start() override { started = true; }
    void receive(size_t, size_t maximum, ReceiveCompletion completion) override {
        requested = maximum;
        pending_ = std::move(completion);
    }
    void send(std::string bytes, bool, SendCompletion completion) override {
        sent += bytes;
        if (completion) completion(std::nullopt);
    }
    void cancel() override { cancelled = true; }

    // The peer's side.
    void becomeReady() { handler_(quic::StreamState::ready, std::nullopt); }
    void fail(std::string why) { handler_(quic::StreamState::failed, Error{std::move(why)}); }
    bool reading() const { return bool(pending_); }
    void deliver(std::string bytes, bool complete, std::optional<Error> error = std::nullopt) {
        auto completion = std::move(pending_);
        pending_ = nullptr;
        completion(std::move(bytes), complete, std::move(error));
    }

    bool started = false;
    bool cancelled = false;
    size_t requested = 0;
    std::string sent;

private:
    int64_t id_;
    StateHandler handler_;
    ReceiveCompletion pending_;
};

class FakeConnection final : public quic::Connection {
public:
    void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }
    void setNewStreamHandler(NewStreamHandler handler) override { streamHandler_ = std::move(handler); }
    void start() override { started = true; }
    void cancel() override { ++cancels; }
    std::shared_ptr<quic::Stream> openStream() override { return nullptr; }

    // The peer's side.
    std::shared_ptr<FakeStream> peerOpens() {
        auto stream = std::make_shared<FakeStream>(int64_t(4 * streams.size()));
        streams.push_back(stream);
        streamHandler_(stream);
        return stream;
    }
    // Opens a stream, makes it ready and sends `preface`.
    std::shared_ptr<FakeStream> peerOpensWith(std::string preface, bool complete = false) {
        auto stream = peerOpens();
        stream->becomeReady();
        if (stream->reading()) stream->deliver(std::move(preface), complete);
        return stream;
    }
    std::shared_ptr<FakeStream> peerOpensChannel(TransportChannel channel) {
        auto bytes = makeStreamPreface(channel);
        return peerOpensWith(std::string(bytes.begin(), bytes.end()));
    }
    void endAs(quic::ConnectionState state, std::optional<Error> error = std::nullopt) {
        stateHandler_(state, error);
    }

    bool started = false;
    int cancels = 0;
    std::vector<std::shared_ptr<FakeStream>> streams;

private:
    StateHandler stateHandler_;
    NewStreamHandler streamHandler_;
};

class FakeListener final : public quic::Listener {
public:
    void setStateHandler(StateHandler handler) override { stateHandler = std::move(handler); }
    void setNewConnectionHandler(NewConnectionHandler handler) override { connectionHandler = std::move(handler); }
    void start() override { started = true; }
    void cancel() override { cancelled = true; }
    uint16_t port() const override { return 9001; }

    StateHandler stateHandler;
    NewConnectionHandler connectionHandler;
    bool started = false;
    bool cancelled = false;
};

}  // namespace velkora::testing
