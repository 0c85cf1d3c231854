#pragma once
// Floods of TCP connections held open, for tests and benchmarks: ones that never send a byte, and ones
// that send a first message of their own and then nothing more.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace velkora::testing {

// TCP connections to `to`:`port`, `count` of them held open, from the addresses of `from` in turn; each
// sends `says` once connected (nothing when empty) and then stays silent. Each one the listener closes
// is opened again at once. Runs until the object goes.
class ConnectionFlood {
public:
    ConnectionFlood(std::vector<in_addr> from, in_addr to, uint16_t port, size_t count, std::string says)
        : from_(std::move(from)), to_(to), port_(port), says_(std::move(says)), fds_(count, -1), said_(count, false),
          thread_([this] { run(); }) {}
    ~ConnectionFlood() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;
    size_t reopened() const { return reopened_.load(); }

private:
    int open(size_t slot) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in source{}, target{};
        source.sin_family = target.sin_family = AF_INET;
        source.sin_addr = from_[slot % from_.size()];
        target.sin_addr = to_;
        target.sin_port = htons(port_);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);  // completes in the background
        return fd;
    }
    void run() {
        while (!stop_) {
            std::vector<pollfd> polled;
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] < 0) {
                    fds_[i] = open(i);
                    said_[i] = says_.empty();
                    if (fds_[i] >= 0) ++reopened_;
                }
                polled.push_back({fds_[i], short(POLLIN | POLLRDHUP | (said_[i] ? 0 : POLLOUT)), 0});
            }
            ::poll(polled.data(), polled.size(), 20);
            for (size_t i = 0; i < polled.size(); ++i) {
                if (polled[i].fd < 0) continue;
                const short got = polled[i].revents;
                if (got & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
                    ::close(fds_[i]);
                    fds_[i] = -1;
                } else if ((got & POLLOUT) && !said_[i]) {
                    said_[i] = ::send(fds_[i], says_.data(), says_.size(), MSG_NOSIGNAL) == ssize_t(says_.size());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // reopens at most once a slot a round
        }
    }

    std::vector<in_addr> from_;
    in_addr to_;
    uint16_t port_;
    std::string says_;
    std::vector<int> fds_;
    std::vector<bool> said_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> reopened_{0};
    std::thread thread_;
};

// TCP connections from `from` to `to`:`port` that never send a byte, `count` of them held open; each one
// the listener closes is opened again at once. Runs until the object goes.
class IdleConnectionFlood : public ConnectionFlood {
public:
    IdleConnectionFlood(in_addr from, in_addr to, uint16_t port, size_t count)
        : ConnectionFlood({from}, to, port, count, {}) {}
};

}  // namespace velkora::testing
