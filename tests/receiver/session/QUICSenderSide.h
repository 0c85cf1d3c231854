#pragma once
// The sender's end of a receiver test over QUIC: a paired sender dialling the receiver with our
// sender-side dialer, reading the control frames the receiver sends and writing on any of its streams.
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReceiverHarness.h"
#include "transport/quicsender/SenderDialFakes.h"
#include "support/TlsTestIdentities.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/quic/QUICSenderDialer.h"

namespace velkora::testing {

// A paired sender dialling the receiver over QUIC with our sender-side dialer.
struct QUICSender {
    SerialQueue queue{"test.quic.sender"};
    std::shared_ptr<const TlsIdentity> identity = newIdentity();
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::shared_ptr<QUICSenderDialer> dialer;
    std::shared_ptr<quic::Stream> control;

    QUICSender() {
        QUICSenderDialDependencies deps;
        deps.queue = &queue;
        deps.makeGroup = quicGroupFactory(queue);
        dialer = std::make_shared<QUICSenderDialer>(owner, std::move(deps));
    }
    ~QUICSender() {
        queue.sync([&] { dialer->closeQUIC(); });
        queue.sync([] {});
    }
    bool dial(ReceiverHarness& h, uint16_t port) {
        TLSSessionConfig configuration{{identity}, keyOf(h.trust.identity()), "receiver"};
        bool started = false;
        queue.sync([&] { started = dialer->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", port), configuration); });
        if (!started || !h.runUntil([&] { return owner->readyList().size() == 1; })) return false;
        control = owner->readyList()[0];
        return true;
    }
    // The next frame's JSON text, while the receiver runs.
    std::optional<std::string> readFrame(ReceiverHarness& h) {
        auto frame = std::make_shared<std::promise<std::optional<std::string>>>();
        auto stream = control;
        stream->receive(kFrameLengthSize, kFrameLengthSize, [frame, stream](std::string header, bool,
                                                                            std::optional<Error> error) {
            if (error || header.size() != kFrameLengthSize) return frame->set_value(std::nullopt);
            const uint32_t length = readFrameLength(reinterpret_cast<const uint8_t*>(header.data()));
            stream->receive(length, length, [frame, length](std::string payload, bool, std::optional<Error> error) {
                frame->set_value(error || payload.size() != length ? std::nullopt : std::optional(payload));
            });
        });
        auto future = frame->get_future();
        if (!h.runUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
            return std::nullopt;
        return future.get();
    }
    void send(const std::string& json) {
        auto frame = makeLengthPrefixedFrame(json);
        control->send(std::string(frame->begin(), frame->end()), false, {});
    }
    // One framed payload on the dial's stream of `channel`.
    void sendOn(TransportChannel channel, const std::vector<uint8_t>& payload) {
        std::shared_ptr<quic::Stream> stream;
        queue.sync([&] { stream = dialer->session() ? dialer->session()->stream(channel) : nullptr; });
        auto frame = makeLengthPrefixedFrame(payload);
        ASSERT_TRUE(stream && frame);
        stream->send(std::string(frame->begin(), frame->end()), false, {});
    }
    bool closedWith(uint64_t code) const {
        const std::string text = "application code " + std::to_string(code);
        for (const auto& failure : owner->failureList())
            if (failure.detail.find(text) != std::string::npos ||
                (failure.error && failure.error->description.find(text) != std::string::npos))
                return true;
        return false;
    }
};

}  // namespace velkora::testing
