#pragma once
// UDP relays between QUIC clients and a listener (on 127.0.0.1 unless told another address), one relay per
// client, each bound at a local address of the test's choosing (the source the listener sees). A transparent relay
// passes everything both ways. A relay that goes silent after the Retry passes the client's first
// datagram, the listener's Retry and the client's answer to it, and nothing after: the listener then
// holds a handshake of a proven address that never goes on. One thread serves every relay until the
// object goes.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkora::testing {

// A QUIC version 1 long-header packet of type Retry.
inline bool isQuicRetry(const char* datagram, size_t length) {
    return length > 0 && (uint8_t(datagram[0]) & 0xb0) == 0xb0 && (uint8_t(datagram[0]) & 0x30) == 0x30;
}

class QuicUdpRelays {
public:
    enum class Mode { transparent, silentAfterRetry };

    // `listenerAddress` in host order.
    explicit QuicUdpRelays(uint16_t listenerPort, uint32_t listenerAddress = INADDR_LOOPBACK)
        : listenerPort_(listenerPort), listenerAddress_(listenerAddress), thread_([this] { serve(); }) {}
    ~QuicUdpRelays() {
        stop_ = true;
        thread_.join();
        for (auto& relay : relays_) ::close(relay->fd);
    }
    QuicUdpRelays(const QuicUdpRelays&) = delete;
    QuicUdpRelays& operator=(const QuicUdpRelays&) = delete;

    // A new relay at `address` (host order); the port a client dials at that address, 0 when it cannot bind.
    uint16_t add(uint32_t address, Mode mode) {
        auto relay = std::make_unique<Relay>();
        relay->mode = mode;
        relay->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(address);
        if (relay->fd < 0 || ::bind(relay->fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            if (relay->fd >= 0) ::close(relay->fd);
            return 0;
        }
        socklen_t length = sizeof at;
        ::getsockname(relay->fd, reinterpret_cast<sockaddr*>(&at), &length);
        relay->port = ntohs(at.sin_port);
        std::lock_guard guard(lock_);
        relays_.push_back(std::move(relay));
        return ntohs(at.sin_port);
    }

    // Whether the listener sent a Retry through the relay at `port`.
    bool sawRetry(uint16_t port) {
        std::lock_guard guard(lock_);
        for (auto& relay : relays_)
            if (relay->port == port) return relay->sawRetry;
        return false;
    }

    // Retries the listener sent through any relay, and answers to them passed on to the listener.
    int retries() const { return retries_.load(); }
    int answeredRetries() const { return answered_.load(); }

private:
    struct Relay {
        int fd = -1;
        uint16_t port = 0;
        Mode mode = Mode::transparent;
        sockaddr_in client{};
        bool haveClient = false;
        bool passedFirst = false;
        std::atomic<bool> sawRetry{false};
        bool passedAnswer = false;
    };

    void serve() {
        char buffer[65536];
        while (!stop_) {
            std::vector<pollfd> fds;
            std::vector<Relay*> owners;
            {
                std::lock_guard guard(lock_);
                for (auto& relay : relays_) {
                    fds.push_back({relay->fd, POLLIN, 0});
                    owners.push_back(relay.get());
                }
            }
            if (fds.empty() || ::poll(fds.data(), fds.size(), 20) <= 0) {
                if (fds.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                for (;;) {
                    sockaddr_in from{};
                    socklen_t length = sizeof from;
                    ssize_t n = ::recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                    if (n <= 0) break;
                    pass(*owners[i], from, buffer, size_t(n));
                }
            }
        }
    }

    void pass(Relay& relay, const sockaddr_in& from, const char* data, size_t length) {
        const bool fromListener = from.sin_addr.s_addr == htonl(listenerAddress_) && ntohs(from.sin_port) == listenerPort_;
        if (fromListener) {
            const bool retry = isQuicRetry(data, length);
            if (retry) {
                ++retries_;
                relay.sawRetry = true;
            }
            if (!relay.haveClient || (relay.mode == Mode::silentAfterRetry && !retry)) return;
            ::sendto(relay.fd, data, length, 0, reinterpret_cast<const sockaddr*>(&relay.client), sizeof relay.client);
            return;
        }
        relay.client = from;
        relay.haveClient = true;
        if (relay.mode == Mode::silentAfterRetry) {
            if (!relay.passedFirst) {
                relay.passedFirst = true;
            } else if (relay.sawRetry && !relay.passedAnswer) {
                relay.passedAnswer = true;
                ++answered_;
            } else {
                return;
            }
        }
        sockaddr_in listener{};
        listener.sin_family = AF_INET;
        listener.sin_port = htons(listenerPort_);
        listener.sin_addr.s_addr = htonl(listenerAddress_);
        ::sendto(relay.fd, data, length, 0, reinterpret_cast<const sockaddr*>(&listener), sizeof listener);
    }

    const uint16_t listenerPort_;
    const uint32_t listenerAddress_;
    std::mutex lock_;
    std::vector<std::unique_ptr<Relay>> relays_;
    std::atomic<bool> stop_{false};
    std::atomic<int> retries_{0};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace velkora::testing
