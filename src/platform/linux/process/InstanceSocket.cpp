#include "platform/linux/process/InstanceSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/Paths.h"

namespace velkora::platform {

namespace {

constexpr std::string_view kActivate = "activate\n";
constexpr size_t kLongestToken = 256;
constexpr std::string_view kAnswered = "ok\n";
// How long a connection may take to say what it wants, on either side.
constexpr int kExchangeLimitMs = 2000;

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Waits up to the exchange limit for `fd` to be readable, then reads what is there (at most `limit` bytes).
std::string readSoon(int fd, size_t limit) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, kExchangeLimitMs) <= 0) return {};
    std::string bytes(limit, '\0');
    const ssize_t got = ::recv(fd, bytes.data(), limit, 0);
    if (got <= 0) return {};
    bytes.resize(size_t(got));
    return bytes;
}

bool sendAll(int fd, std::string_view bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

bool isToken(std::string_view token) {
    return !token.empty() && token.size() <= kLongestToken &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// "activate", or "activate TOKEN", ending with a line feed.
std::string request(const std::string& token) {
    if (!isToken(token)) return std::string(kActivate);
    return "activate " + token + "\n";
}

// The token of a whole request, empty for none; none when the bytes are no request.
std::optional<std::string> tokenOf(std::string_view bytes) {
    if (bytes == kActivate) return std::string();
    constexpr std::string_view kWithToken = "activate ";
    if (!bytes.starts_with(kWithToken) || !bytes.ends_with('\n')) return std::nullopt;
    const std::string_view token = bytes.substr(kWithToken.size(), bytes.size() - kWithToken.size() - 1);
    if (!isToken(token)) return std::nullopt;
    return std::string(token);
}

// Asks the running program to come forward. False when nobody listens there (yet).
bool handOver(const sockaddr_un& address, const std::string& token) {
    Descriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.fd < 0) return false;
    if (::connect(connection.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return false;
    if (!sendAll(connection.fd, request(token))) return false;
    return readSoon(connection.fd, kAnswered.size()) == kAnswered;
}

}  // namespace

std::string InstanceSocket::activationTokenFromEnvironment() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* token = std::getenv(name); token && *token) return token;
    return {};
}

Result<InstanceSocket::Claim> InstanceSocket::claim(const std::filesystem::path& folder, std::chrono::milliseconds patience,
                                                    const std::string& activationToken) {
    if (auto made = paths::ensurePrivateDirectory(folder); !made) return failure(made.error().message, made.error().code);
    const auto address = socketAddress(folder / "instance.sock");
    if (!address) return failure("the runtime folder's path is too long for a socket: " + folder.string(), ENAMETOOLONG);
    Descriptor lock(::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.fd < 0) return failure("could not open " + (folder / "instance.lock").string() + ": " + paths::errnoText(errno), errno);

    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK) return failure("could not lock " + (folder / "instance.lock").string() + ": " + paths::errnoText(errno), errno);
        if (handOver(*address, activationToken)) return Claim{nullptr, true};
        // The holder may be starting and not listen yet, or may be leaving: ask again shortly.
        if (std::chrono::steady_clock::now() >= deadline)
            return failure("another Velkora runs in this session but does not answer", ETIMEDOUT);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // The lock is ours: a socket left there belongs to a program that has ended.
    ::unlink(address->sun_path);
    Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.fd < 0) return failure("could not make the instance socket: " + paths::errnoText(errno), errno);
    if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 || ::listen(listener.fd, 8) != 0)
        return failure("could not listen on " + std::string(address->sun_path) + ": " + paths::errnoText(errno), errno);
    return Claim{std::unique_ptr<InstanceSocket>(new InstanceSocket(lock.release(), listener.release())), false};
}

InstanceSocket::~InstanceSocket() {
    ::close(listener_);
    ::close(lock_);
}

void InstanceSocket::process(const std::function<void(const std::string& activationToken)>& onActivate) {
    for (;;) {
        Descriptor connection(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.fd < 0) return;  // none waits (EAGAIN) or the connection went already
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (::getsockopt(connection.fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) continue;
        const auto token = tokenOf(readSoon(connection.fd, kActivate.size() + 1 + kLongestToken));
        if (!token) continue;
        sendAll(connection.fd, kAnswered);
        if (onActivate) onActivate(*token);
    }
}

}  // namespace velkora::platform
