#pragma once
// Stand-ins around the sender's QUIC dialer: an owner that records what the dialer tells the transport
// controller, and an in-memory connection whose streams the test plays the receiver of.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quic/QuicConnection.h"
#include "quic/QuicDialer.h"
#include "support/ManualScheduler.h"
#include "transport/quic/QUICSenderDialer.h"

namespace velkora::testing {

class RecordingOwner final : public QUICSenderDialOwner {
public:
    template <class F>
    auto locked(F f) const {
        std::lock_guard guard(mutex);
        return f();
    }
    bool isStopped() const override { return locked([&] { return stopped; }); }
    std::string endpointName() const override { return "Desk"; }
    void cancelLiveConnection() override {
        locked([&] {
            ++liveCancels;
            live = nullptr;
            liveIsOther = false;
            ready = false;
        });
    }
    void adoptControlStream(std::shared_ptr<quic::Stream> control) override {
        locked([&] {
            live = std::move(control);
            liveIsOther = false;
            ready = false;
        });
    }
    bool liveConnectionIs(const quic::Stream* stream) const override {
        return locked([&] { return stream ? live.get() == stream : (!live && !liveIsOther); });
    }
    void forgetLiveConnection() override {
        locked([&] {
            ++forgets;
            live = nullptr;
            ready = false;
        });
    }
    void controlStreamReady(std::shared_ptr<quic::Stream> control) override {
        locked([&] {
            readyStreams.push_back(control);
            ready = true;
        });
    }
    void applyQUICFailurePolicy(const QUICTransportFailure& failure) override {
        locked([&] { failures.push_back(failure); });
    }
    // The session moved to another transport (a TCP connection) that now carries it.
    void adoptOtherConnection() {
        locked([&] {
            live = nullptr;
            liveIsOther = true;
            ready = true;
        });
    }

    std::vector<QUICTransportFailure> failureList() const { return locked([&] { return failures; }); }
    std::vector<std::shared_ptr<quic::Stream>> readyList() const { return locked([&] { return readyStreams; }); }

    mutable std::mutex mutex;
    bool stopped = false;
    std::shared_ptr<quic::Stream> live;
    bool liveIsOther = false;
    bool ready = false;
    int liveCancels = 0;
    int forgets = 0;
    std::vector<std::shared_ptr<quic::Stream>> readyStreams;
    std::vector<QUICTransportFailure> failures;
};

class ScriptedStream final : public quic::Stream {
public:
    int64_t id() const override { return 0; }
    void setStateHandler(StateHandler handler) override { handler_ = std::move(handler); }
    void start() override { started = true; }
    void receive(size_t minimum, size_t maximum, ReceiveCompletion completion) override {
        requested = {minimum, maximum};
        pending_ = std::move(completion);
    }
    void send(std::string bytes, bool, SendCompletion completion) override {
        sent += bytes;
        if (completion) completion(std::nullopt);
    }
    void cancel() override { cancelled = true; }

    void become(quic::StreamState state, std::optional<Error> error = std::nullopt) { handler_(state, error); }
    void deliver(std::string bytes, bool complete, std::optional<Error> error = std::nullopt) {
        auto completion = std::move(pending_);
        pending_ = nullptr;
        if (completion) completion(std::move(bytes), complete, std::move(error));
    }

    bool started = false;
    bool cancelled = false;
    std::pair<size_t, size_t> requested{0, 0};
    std::string sent;

private:
    StateHandler handler_;
    ReceiveCompletion pending_;
};

class ScriptedConnection final : public quic::Connection {
public:
    explicit ScriptedConnection(quic::DialSettings settings) : settings(std::move(settings)) {}
    void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }
    void setNewStreamHandler(NewStreamHandler handler) override { streamHandler_ = std::move(handler); }
    void start() override { started = true; }
    void cancel() override { ++cancels; }
    std::shared_ptr<quic::Stream> openStream() override {
        if (refuseStreams) return nullptr;
        auto stream = std::make_shared<ScriptedStream>();
        opened.push_back(stream);
        return stream;
    }

    void become(quic::ConnectionState state, std::optional<Error> error = std::nullopt) { stateHandler_(state, error); }
    std::shared_ptr<ScriptedStream> peerOpens() {
        auto stream = std::make_shared<ScriptedStream>();
        streamHandler_(stream);
        return stream;
    }
    // The receiver's key as the handshake would present it.
    bool presentPeer(std::string_view leafDer) { return settings.tls.acceptPeer(leafDer); }

    quic::DialSettings settings;
    bool started = false;
    bool refuseStreams = false;
    int cancels = 0;
    std::vector<std::shared_ptr<ScriptedStream>> opened;

private:
    StateHandler stateHandler_;
    NewStreamHandler streamHandler_;
};

// The receiver proves its key, then the connection and every stream it opened become ready; returns what
// the key check answered.
inline bool completeDial(ScriptedConnection& group, std::string_view receiverLeafDer, ManualScheduler& queue) {
    bool accepted = group.presentPeer(receiverLeafDer);
    group.become(quic::ConnectionState::ready);
    queue.drain();
    for (auto& stream : group.opened) stream->become(quic::StreamState::ready);
    queue.drain();
    return accepted;
}

}  // namespace velkora::testing
