#pragma once
// A display number no X server has, held the way X servers hold theirs (the abstract socket named after
// it, bound but not listening), so that none takes it while the test runs and a client connecting there
// is refused, as by a server out of reach. Above the numbers the tests' servers draw. `answerWith` then
// brings a running server within reach there: the held socket listens, and each client it takes is
// joined to that server's socket until either side closes.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velkora::testing {

class FreeXDisplay {
public:
    FreeXDisplay() {
        for (int n = 59001 + getpid() % 400; n < 59500 && number_ < 0; ++n) {
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) continue;
            const int held = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (held >= 0 && bindAbstract(held, "/tmp/.X11-unix/X" + std::to_string(n))) {
                held_ = held;
                number_ = n;
            } else if (held >= 0) {
                ::close(held);
            }
        }
    }
    ~FreeXDisplay() {
        if (relay_.joinable()) {
            const char stop = 0;
            (void)!::write(wake_[1], &stop, 1);
            relay_.join();
        }
        for (int fd : {wake_[0], wake_[1], held_})
            if (fd >= 0) ::close(fd);
    }
    FreeXDisplay(const FreeXDisplay&) = delete;
    FreeXDisplay& operator=(const FreeXDisplay&) = delete;

    bool ready() const { return number_ >= 0; }
    std::string name() const { return ":" + std::to_string(number_); }
    // How many clients were joined to the server so far.
    int joined() const { return joined_; }

    // From now on the server at `server` (":N") answers on this display; false when it cannot.
    bool answerWith(const std::string& server) {
        if (held_ < 0 || relay_.joinable() || ::listen(held_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return false;
        relay_ = std::thread([this, socket = "/tmp/.X11-unix/X" + server.substr(1)] { run(socket); });
        return true;
    }

private:
    static sockaddr_un address(const std::string& name, socklen_t& length) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
        length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        return address;
    }
    static bool bindAbstract(int fd, const std::string& name) {
        socklen_t length = 0;
        const sockaddr_un at = address(name, length);
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&at), length) == 0;
    }
    static int connectTo(const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        path.copy(at.sun_path, sizeof at.sun_path - 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }

    // Takes clients and carries bytes both ways between each and its own connection to the server.
    void run(const std::string& server) {
        std::vector<std::pair<int, int>> joins;
        for (;;) {
            std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {held_, POLLIN, 0}};
            for (const auto& [client, toServer] : joins) {
                watched.push_back({client, POLLIN, 0});
                watched.push_back({toServer, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents) break;
            const size_t polled = joins.size();
            if (watched[1].revents & POLLIN) {
                const int client = ::accept4(held_, nullptr, nullptr, SOCK_CLOEXEC);
                const int toServer = client >= 0 ? connectTo(server) : -1;
                if (toServer >= 0) {
                    joins.emplace_back(client, toServer);
                    ++joined_;
                } else if (client >= 0) {
                    ::close(client);
                }
            }
            std::vector<std::pair<int, int>> kept;
            for (size_t i = 0; i < joins.size(); ++i) {
                const auto [client, toServer] = joins[i];
                // One taken just now was not polled yet.
                const bool open = i >= polled || (carry(watched[2 + 2 * i], toServer) && carry(watched[3 + 2 * i], client));
                if (open) {
                    kept.emplace_back(client, toServer);
                } else {
                    ::close(client);
                    ::close(toServer);
                }
            }
            joins = std::move(kept);
        }
        for (const auto& [client, toServer] : joins) {
            ::close(client);
            ::close(toServer);
        }
    }
    // Moves what `from` has to `to`; false once `from` closed or either failed.
    static bool carry(const pollfd& from, int to) {
        if (!from.revents) return true;
        char bytes[65536];
        const ssize_t got = ::read(from.fd, bytes, sizeof bytes);
        if (got <= 0) return false;
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t wrote = ::write(to, bytes + sent, size_t(got - sent));
            if (wrote <= 0) return false;
            sent += wrote;
        }
        return true;
    }

    int number_ = -1;
    int held_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<int> joined_{0};
    std::thread relay_;
};

}  // namespace velkora::testing
