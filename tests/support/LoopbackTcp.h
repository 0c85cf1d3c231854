#pragma once
// Bare TCP on 127.0.0.1 for tests that work below TLS: a client for silence, garbage and floods, a listening
// socket, and a port that takes connections and never answers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <tuple>
#include <utility>

namespace velkora::testing {

// A socket connected to 127.0.0.1:`port` from `source` (any address of 127.0.0.0/8, given in host order);
// -1 when there is none. The test closes it.
inline int tcpToLoopback(uint16_t port, uint32_t source = INADDR_LOOPBACK) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// A socket listening on 127.0.0.1 at a port the kernel chose: its descriptor and port (host order); -1 and 0
// when none could be made. The caller closes it.
inline std::pair<int, uint16_t> loopbackListener(int backlog = 8) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return {-1, 0};
    }
    return {fd, ntohs(address.sin_port)};
}

// A TCP port on 127.0.0.1 that accepts connections (the kernel completes them) but never answers a byte;
// while it is open, nothing else can listen on its port.
class SilentPeer {
public:
    SilentPeer() {
        std::tie(fd_, port_) = loopbackListener();
        EXPECT_GE(fd_, 0) << "no listening socket on 127.0.0.1";
    }
    ~SilentPeer() { close(); }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    uint16_t port() const { return port_; }
    // Frees the port before the end of the test.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace velkora::testing
