#pragma once
// A UDP socket bound to a free port of 127.0.0.1 that keeps the datagrams sent to it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace velkora::testing {

class LoopbackUdpCatcher {
public:
    LoopbackUdpCatcher() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) == 0)
            port_ = ntohs(at.sin_port);
    }
    ~LoopbackUdpCatcher() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackUdpCatcher(const LoopbackUdpCatcher&) = delete;
    LoopbackUdpCatcher& operator=(const LoopbackUdpCatcher&) = delete;

    // 0 when no socket could be bound.
    uint16_t port() const { return port_; }
    // Every datagram received so far, waiting up to `quietMs` after the last for another.
    const std::vector<std::vector<uint8_t>>& caught(int quietMs = 200) {
        pollfd p{fd_, POLLIN, 0};
        while (fd_ >= 0 && ::poll(&p, 1, quietMs) == 1) {
            std::vector<uint8_t> datagram(2048);
            const ssize_t n = ::recv(fd_, datagram.data(), datagram.size(), 0);
            if (n < 0) break;
            datagram.resize(size_t(n));
            caught_.push_back(std::move(datagram));
        }
        return caught_;
    }

private:
    int fd_;
    uint16_t port_ = 0;
    std::vector<std::vector<uint8_t>> caught_;
};

}  // namespace velkora::testing
