#pragma once
// A hand-driven pairing peer on a plain socket: it writes whatever bytes a test gives it and reads frames
// while the test's scheduler keeps running.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <optional>
#include <string>

#include "PairingStacks.h"
#include "pairing/protocol/PairingMessages.h"

namespace velkora::testing {

class RawPeer {
public:
    // Connects from `source` (any address of 127.0.0.0/8) to the listener on 127.0.0.1.
    explicit RawPeer(uint16_t port, const char* source = "127.0.0.1") : socket_(io_) {
        socket_.open(asio::ip::tcp::v4());
        socket_.bind({asio::ip::make_address(source), 0});
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
        socket_.non_blocking(true);
    }

    void write(const std::string& bytes) {
        socket_.non_blocking(false);
        asio::write(socket_, asio::buffer(bytes));
        socket_.non_blocking(true);
    }
    void send(const PairingEnvelope& envelope) {
        auto wire = envelope.encodedForWire();
        ASSERT_TRUE(wire.ok());
        write(std::string(wire->begin(), wire->end()));
    }

    // The next envelope, or nothing when the connection closed first.
    std::optional<PairingEnvelope> read(ManualScheduler& scheduler) {
        std::optional<PairingEnvelope> envelope;
        pumpUntil(scheduler, [&] {
            fill();
            if (buffer_.size() >= 4) {
                const auto* b = reinterpret_cast<const uint8_t*>(buffer_.data());
                size_t length = size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | b[3];
                if (buffer_.size() >= 4 + length) {
                    auto decoded = PairingEnvelope::decode(std::span<const uint8_t>(b + 4, length));
                    buffer_.erase(0, 4 + length);
                    if (decoded) envelope = *decoded;
                    return true;
                }
            }
            return closed_;
        });
        return envelope;
    }

    // Whether the other side closed the connection (after anything it sent was read).
    // Whether the other end has closed by now, without waiting.
    bool closedNow() {
        fill();
        return closed_;
    }
    bool closedBy(ManualScheduler& scheduler) {
        pumpUntil(scheduler, [&] {
            fill();
            return closed_;
        });
        return closed_;
    }

private:
    void fill() {
        char chunk[4096];
        std::error_code ec;
        while (true) {
            size_t n = socket_.read_some(asio::buffer(chunk), ec);
            if (ec == asio::error::would_block) return;
            if (ec) {
                closed_ = true;
                return;
            }
            buffer_.append(chunk, n);
        }
    }

    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::string buffer_;
    bool closed_ = false;
};

}  // namespace velkora::testing
