#pragma once
// A TCP proxy on the link between a TLS client and its server, for tests of a link that damages what it
// carries: it passes the bytes of every connection both ways as they come and, once told, flips one byte
// in the body of a TLS record on its way from the client to the server, which then fails to authenticate
// that record. Record headers are never touched, so the framing stays whole. Its sockets can live in a
// named network namespace (as `ip netns` names it) other than the test's. One thread serves every
// connection until the object goes; a connection ends on both sides when either side ends it.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkora::testing {

class TlsRecordFlipProxy {
public:
    // Listens at `listenAddress`:`listenPort` (host order; port 0: a free one) and dials
    // `targetAddress`:`targetPort` for each connection it takes; `netns` empty: the test's own network.
    TlsRecordFlipProxy(uint32_t listenAddress, uint16_t listenPort, uint32_t targetAddress, uint16_t targetPort,
                       std::string netns = "")
        : listenAddress_(listenAddress), listenPort_(listenPort), targetAddress_(targetAddress), targetPort_(targetPort),
          netns_(std::move(netns)), thread_([this] { serve(); }) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return started_; });
    }
    ~TlsRecordFlipProxy() {
        stop_ = true;
        thread_.join();
    }
    TlsRecordFlipProxy(const TlsRecordFlipProxy&) = delete;
    TlsRecordFlipProxy& operator=(const TlsRecordFlipProxy&) = delete;

    // Whether it listens; else `error` says why not.
    bool ok() const { return port_ != 0; }
    const std::string& error() const { return error_; }
    uint16_t port() const { return port_; }
    // The next record body byte from a client to its server is flipped (one byte, once).
    void flipNextRecordByte() { flipArmed_ = true; }
    int flipped() const { return flipped_.load(); }
    int connections() const { return connections_.load(); }

private:
    // Where one direction of one connection is in the TLS record stream: the header being read, or how
    // much of a record's body is still to come.
    struct RecordCursor {
        std::array<uint8_t, 5> header{};
        size_t headerFilled = 0;
        size_t bodyLeft = 0;
    };
    struct Connection {
        int client = -1, server = -1;
        RecordCursor upstream;
    };

    void started(uint16_t port, std::string error) {
        std::lock_guard guard(lock_);
        port_ = port;
        error_ = std::move(error);
        started_ = true;
        changed_.notify_all();
    }

    static sockaddr_in address(uint32_t host, uint16_t port) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(host);
        at.sin_port = htons(port);
        return at;
    }

    void serve() {
        if (!netns_.empty()) {
            const int space = ::open(("/run/netns/" + netns_).c_str(), O_RDONLY | O_CLOEXEC);
            const bool entered = space >= 0 && ::setns(space, CLONE_NEWNET) == 0;
            if (space >= 0) ::close(space);
            if (!entered) return started(0, "could not enter network namespace " + netns_);
        }
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at = address(listenAddress_, listenPort_);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 8) != 0) {
            if (listener >= 0) ::close(listener);
            return started(0, "could not listen on port " + std::to_string(listenPort_));
        }
        socklen_t length = sizeof at;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
        started(ntohs(at.sin_port), "");

        std::vector<Connection> open;
        std::vector<char> buffer(65536);
        while (!stop_) {
            std::vector<pollfd> watched{{listener, POLLIN, 0}};
            for (const auto& c : open) {
                watched.push_back({c.client, POLLIN, 0});
                watched.push_back({c.server, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), 50) <= 0) continue;
            std::vector<bool> ended(open.size(), false);
            for (size_t i = 0; i < ended.size(); ++i) {
                const short fromClient = watched[1 + 2 * i].revents, fromServer = watched[2 + 2 * i].revents;
                if (fromClient && !pass(open[i].client, open[i].server, buffer, &open[i].upstream)) ended[i] = true;
                if (!ended[i] && fromServer && !pass(open[i].server, open[i].client, buffer, nullptr)) ended[i] = true;
            }
            for (size_t i = open.size(); i-- > 0;) {
                if (!ended[i]) continue;
                ::close(open[i].client);
                ::close(open[i].server);
                open.erase(open.begin() + std::ptrdiff_t(i));
            }
            if (watched[0].revents & POLLIN) accept(listener, open);
        }
        for (const auto& c : open) {
            ::close(c.client);
            ::close(c.server);
        }
        ::close(listener);
    }

    void accept(int listener, std::vector<Connection>& open) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target = address(targetAddress_, targetPort_);
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            if (server >= 0) ::close(server);
            ::close(client);
            return;
        }
        open.push_back({client, server, {}});
        ++connections_;
    }

    // Moves what `from` holds to `to`, flipping a body byte on the way when asked and `cursor` follows the
    // records; false once either side has ended.
    bool pass(int from, int to, std::vector<char>& buffer, RecordCursor* cursor) {
        const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
        if (got <= 0) return false;
        if (cursor) follow(*cursor, reinterpret_cast<uint8_t*>(buffer.data()), size_t(got));
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t n = ::send(to, buffer.data() + sent, size_t(got - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }

    void follow(RecordCursor& cursor, uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (cursor.bodyLeft == 0) {
                cursor.header[cursor.headerFilled++] = bytes[i];
                if (cursor.headerFilled == cursor.header.size()) {
                    cursor.bodyLeft = size_t(cursor.header[3]) << 8 | cursor.header[4];
                    cursor.headerFilled = 0;
                }
                continue;
            }
            if (flipArmed_.exchange(false)) {
                bytes[i] ^= 0x5a;
                ++flipped_;
            }
            --cursor.bodyLeft;
        }
    }

    const uint32_t listenAddress_;
    const uint16_t listenPort_;
    const uint32_t targetAddress_;
    const uint16_t targetPort_;
    const std::string netns_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool started_ = false;
    uint16_t port_ = 0;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> flipArmed_{false};
    std::atomic<int> flipped_{0};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace velkora::testing
