#pragma once
// A flood of TCP connections that never send a byte, for tests and benchmarks.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace velkora::testing {

// TCP connections from `from` to `to`:`port` that never send a byte, `count` of them held open; each one
// the listener closes is opened again at once. Runs until the object goes.
class IdleConnectionFlood {
public:
    IdleConnectionFlood(in_addr from, in_addr to, uint16_t port, size_t count)
        : from_(from), to_(to), port_(port), fds_(count, -1), thread_([this] { run(); }) {}
    ~IdleConnectionFlood() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    size_t reopened() const { return reopened_.load(); }

private:
    int open() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in source{}, target{};
        source.sin_family = target.sin_family = AF_INET;
        source.sin_addr = from_;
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
            for (int& fd : fds_) {
                if (fd < 0) {
                    fd = open();
                    if (fd >= 0) ++reopened_;
                }
                polled.push_back({fd, POLLIN | POLLRDHUP, 0});
            }
            ::poll(polled.data(), polled.size(), 20);
            for (size_t i = 0; i < polled.size(); ++i) {
                if (polled[i].fd < 0 || !(polled[i].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) continue;
                ::close(fds_[i]);
                fds_[i] = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // reopens at most 100 times a round
        }
    }

    in_addr from_, to_;
    uint16_t port_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> reopened_{0};
    std::thread thread_;
};

}  // namespace velkora::testing
