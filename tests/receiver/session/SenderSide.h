#pragma once
// The sender's end of a receiver test: a pinned TLS dial to the receiver's port and the frames it reads.
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/LoopbackTlsDial.h"
#include "support/TlsTestIdentities.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/tls/TlsConnection.h"

namespace velkora::testing {

struct SenderSide {
    SerialQueue queue{"test.sender"};
    std::shared_ptr<const TlsIdentity> identity = newIdentity();
    std::shared_ptr<TlsConnection> connection;

    // Dials `host`:`port` pinning `receiverKey`; answers the state it reached (ready or failed).
    TlsConnection::State dial(uint16_t port, const std::string& receiverKey, const std::string& host = "127.0.0.1") {
        auto dialled = dialPinned(queue, identity, receiverKey, port, {.host = host});
        connection = dialled.connection;
        return dialled.state;
    }

    // Sends `payload` as one length-prefixed frame; false when the connection refused it.
    bool sendFrame(const std::vector<uint8_t>& payload) {
        auto frame = makeLengthPrefixedFrame(payload);
        return connection->send(std::string(frame->begin(), frame->end()), {});
    }

    // The next frame's JSON; none when the connection ended first.
    std::optional<nlohmann::json> readFrame() { return await(nextFrame()); }

    std::future<std::optional<nlohmann::json>> nextFrame() {
        auto done = std::make_shared<std::promise<std::optional<nlohmann::json>>>();
        auto c = connection;
        c->receive(4, [done, c](Result<std::string> head) {
            if (!head.ok()) return done->set_value(std::nullopt);
            const auto length = readFrameLength(reinterpret_cast<const uint8_t*>(head->data()));
            c->receive(length, [done](Result<std::string> body) {
                done->set_value(body.ok() ? std::optional(nlohmann::json::parse(*body)) : std::nullopt);
            });
        });
        return done->get_future();
    }
};

}  // namespace velkora::testing
