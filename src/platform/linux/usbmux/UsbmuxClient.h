#pragma once
// The program's client of the USB multiplexer service on its UNIX socket (/var/run/usbmuxd unless told
// otherwise). Every operation opens its own connection; nothing is cached between calls and nothing is
// retried. Completions run once, on the client's own strand of the shared io_context; callers hop to
// their queue. The service sets no time limit of its own: a client made `withTimeLimit` gives up on an
// operation (listing, connecting, naming; never listening) that has not finished within it, closing its
// connections, and fails it with `kTimedOutText`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Result.h"
#include "platform/usbmux/Usbmux.h"

namespace velkora {

// A failure of the service's answers, or of the connection itself.
using UsbmuxError = std::variant<UsbmuxFailure, Error>;
std::string describe(const UsbmuxError& error);

// A connected byte tunnel to a device port: the socket's descriptor, closed unless released.
class UsbmuxTunnel {
public:
    explicit UsbmuxTunnel(int fd) : fd_(fd) {}
    ~UsbmuxTunnel();
    UsbmuxTunnel(const UsbmuxTunnel&) = delete;
    UsbmuxTunnel& operator=(const UsbmuxTunnel&) = delete;
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A connection in listening mode; closing it (or destroying it) ends the notifications.
class UsbmuxListening {
public:
    virtual ~UsbmuxListening() = default;
    virtual void close() = 0;
};

class UsbmuxClient {
public:
    explicit UsbmuxClient(std::string socketPath = usbmux::kDefaultSocketPath) : path_(std::move(socketPath)) {}

    static constexpr const char* kTimedOutText = "usbmuxd did not answer in time";
    // How long the program waits on a dial or a name fetch.
    static constexpr Duration kCallLimit = std::chrono::seconds(10);
    // The same client, whose operations each give up after `limit`.
    UsbmuxClient withTimeLimit(Duration limit) const {
        UsbmuxClient limited(path_);
        limited.limit_ = limit;
        return limited;
    }

    template <class T>
    using Completion = std::function<void(Result<T, UsbmuxError>)>;

    // The attached USB devices in the service's order, without names.
    void listDevices(Completion<std::vector<UsbmuxDevice>> done) const;
    // A tunnel to `port` of the device with that handle.
    void connect(int64_t deviceID, uint16_t port, Completion<std::shared_ptr<UsbmuxTunnel>> done) const;
    // A tunnel to `port` of the listed device with that serial number (the first listed one without).
    void connect(std::optional<std::string> udid, uint16_t port, Completion<std::shared_ptr<UsbmuxTunnel>> done) const;
    // The device's name, asked of its lockdown service.
    void deviceName(int64_t deviceID, Completion<std::string> done) const;
    // Sends "Listen" and hands over every message that follows until the connection fails, which
    // `ended` reports once. Neither runs after `close`.
    std::shared_ptr<UsbmuxListening> listen(std::function<void(const nlohmann::json&)> onMessage,
                                            std::function<void(UsbmuxError)> ended) const;

    const std::string& socketPath() const { return path_; }

private:
    std::string path_;
    std::optional<Duration> limit_;
};

// Where the program finds the multiplexer, from the value of USBMUXD_SOCKET_ADDRESS: "UNIX:" and a socket
// path names that path; no value (or an empty one) is /var/run/usbmuxd; anything else is an error.
Result<std::string> usbmuxSocketPath(const char* address);

}  // namespace velkora
