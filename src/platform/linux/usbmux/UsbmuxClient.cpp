/*
 * Talks to the usbmux service over its UNIX socket, with asynchronous steps that report through
 * completion callbacks. Each request opens a connection of its own, sends one message and reads
 * one reply; the connection is then cancelled, handed over as a tunnel, used for the lockdown
 * exchange, or kept for listening. A connection's socket, timer and flags are touched on its
 * strand alone, where the completions run too. A time limit becomes one fixed deadline at the
 * start of a request, so steps that follow each other, even over two connections, use up the same
 * allowance.
 */
#include "platform/linux/usbmux/UsbmuxClient.h"

#include <unistd.h>

#include <cerrno>

#include <asio.hpp>
#include <nlohmann/json.hpp>

#include "foundation/AsioQueue.h"

namespace velkora {

namespace {

using asio::local::stream_protocol;

Error connectionError(const std::error_code& ec) { return Error{ec.message(), ec.value()}; }
Error timedOut() { return Error{UsbmuxClient::kTimedOutText, ETIMEDOUT}; }

using Deadline = std::optional<std::chrono::steady_clock::time_point>;
// Turns a length of time into a point in time, so later steps get what is left and not a fresh
// limit: with 10 s allowed and 4 s spent on listing, connecting has 6 s. No limit gives no
// deadline.
Deadline deadlineAfter(std::optional<Duration> limit) {
    if (!limit) return std::nullopt;
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(*limit);
}

// One connection to the service: opened, used for one exchange (or for listening), then cancelled or
// handed over as a tunnel. Every step runs on its strand.
class UsbmuxConnection : public std::enable_shared_from_this<UsbmuxConnection> {
public:
    template <class T>
    using Done = std::function<void(Result<T, UsbmuxError>)>;

    // Without a deadline the connection waits on the service for as long as it takes; with one, the
    // socket is closed when it passes and every step still under way fails as timed out.
    UsbmuxConnection(std::string path, Deadline deadline)
        : strand_(asio::make_strand(sharedIoContext())), socket_(strand_), timer_(strand_), path_(std::move(path)),
          deadline_(deadline) {}

    // Must come before any other step. The work is posted so that the timer and socket are first
    // touched on the strand; the expiry handler runs there too, so even a deadline already past
    // takes effect only after the connect has been started.
    void open(Done<std::monostate> done) {
        asio::post(strand_, [self = shared_from_this(), done = std::move(done)] {
            if (self->deadline_) {
                self->timer_.expires_at(*self->deadline_);
                // The weak pointer keeps a waiting timer from holding a finished connection alive
                // until its deadline.
                self->timer_.async_wait([weak = std::weak_ptr<UsbmuxConnection>(self)](const std::error_code& ec) {
                    auto connection = weak.lock();
                    // An error here means the wait was cancelled, by cancel() or tunnel(), and is
                    // no expiry.
                    if (ec || !connection) return;
                    // Closing the socket makes the pending step fail as aborted; this flag is what
                    // lets errorOf() report that as a timeout.
                    connection->expired_ = true;
                    std::error_code ignored;
                    connection->socket_.close(ignored);
                });
            }
            self->socket_.async_connect(stream_protocol::endpoint(self->path_), [self, done](const std::error_code& ec) {
                if (ec) {
                    self->cancel();
                    return done(unexpected(self->errorOf(ec)));
                }
                done(std::monostate{});
            });
        });
    }

    void send(std::string bytes, Done<std::monostate> done) {
        // The write only refers to the bytes, so the handler shares ownership of them until it has
        // run. A failure leaves the socket open: cancelling is up to the caller.
        auto buffer = std::make_shared<std::string>(std::move(bytes));
        asio::async_write(socket_, asio::buffer(*buffer), asio::bind_executor(strand_, [self = shared_from_this(), buffer, done](const std::error_code& ec, size_t) {
            if (ec) return done(unexpected(self->errorOf(ec)));
            done(std::monostate{});
        }));
    }

    // Exactly `count` bytes; a closed socket before that is "socket closed".
    void receiveExactly(size_t count, Done<std::string> done) {
        auto buffer = std::make_shared<std::string>(count, '\0');
        asio::async_read(socket_, asio::buffer(*buffer), asio::bind_executor(strand_, [self = shared_from_this(), buffer, done](const std::error_code& ec, size_t) {
            if (ec) return done(unexpected(self->errorOf(ec)));
            done(std::move(*buffer));
        }));
    }

    // Reads the fixed-size header, takes the body's length from it, then reads just that many
    // bytes, so the next message starts at a clean boundary. Only one read may be under way at a
    // time, or the two would share out the bytes between them.
    void receiveMessage(Done<nlohmann::json> done) {
        auto self = shared_from_this();
        receiveExactly(usbmux::kHeaderSize, [self, done](Result<std::string, UsbmuxError> header) {
            if (!header) return done(unexpected(header.error()));
            auto length = usbmux::bodyLength(*header);
            if (!length) return done(unexpected(UsbmuxError(length.error())));
            // A header without a body becomes an empty object, so callers can look up keys in it
            // and simply find none.
            if (*length == 0) return done(nlohmann::json::object());
            self->receiveExactly(*length, [done](Result<std::string, UsbmuxError> body) {
                if (!body) return done(unexpected(body.error()));
                auto message = usbmux::readBody(*body);
                if (!message) return done(unexpected(UsbmuxError(message.error())));
                done(std::move(*message));
            });
        });
    }

    // Opens, sends one request and reads one reply.
    void exchange(nlohmann::json request, Done<nlohmann::json> done) {
        // The handlers hold the connection, so it lives through the exchange even if the caller
        // drops it. Each failure closes it before `done` hears of it, while success leaves it
        // open: the caller must go on using it, cancel it or take the tunnel.
        auto self = shared_from_this();
        open([self, request = std::move(request), done](Result<std::monostate, UsbmuxError> opened) {
            if (!opened) return done(unexpected(opened.error()));
            self->send(usbmux::requestFrame(request), [self, done](Result<std::monostate, UsbmuxError> sent) {
                if (!sent) {
                    self->cancel();
                    return done(unexpected(sent.error()));
                }
                self->receiveMessage([self, done](Result<nlohmann::json, UsbmuxError> reply) {
                    if (!reply) self->cancel();
                    done(std::move(reply));
                });
            });
        });
    }

    // Call it on the strand. Steps still pending are not dropped silently: their handlers run with
    // an error. A second call changes nothing.
    void cancel() {
        std::error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
    }
    // Hands the connection over as a tunnel: from now on no deadline applies. A deadline that passed while
    // the last reply was already on its way has closed the socket, so the step fails as timed out.
    Result<std::shared_ptr<UsbmuxTunnel>, UsbmuxError> tunnel() {
        // An expiry handler may already be queued behind this step. It then finds the socket
        // released, so its close does not reach the descriptor the tunnel owns.
        timer_.cancel();
        if (expired_ || !socket_.is_open()) return unexpected(UsbmuxError(timedOut()));
        std::error_code ec;
        const int descriptor = socket_.release(ec);
        if (ec) return unexpected(UsbmuxError(connectionError(ec)));
        return std::make_shared<UsbmuxTunnel>(descriptor);
    }
    Strand& strand() { return strand_; }

private:
    UsbmuxError errorOf(const std::error_code& ec) const {
        // Checked first, because a socket closed by the deadline reports an abort that would hide
        // the real cause.
        if (expired_) return timedOut();
        if (ec == asio::error::eof) return UsbmuxFailure::protocol("socket closed");
        return connectionError(ec);
    }

    Strand strand_;
    stream_protocol::socket socket_;
    asio::steady_timer timer_;
    std::string path_;
    Deadline deadline_;
    bool expired_ = false;
};

// Keeps one connection reading messages until it fails, is closed or is let go of. The read
// handlers hold only weak pointers, so dropping the last reference ends the listening. `ended_` is
// told of failures alone, once at most; neither close() nor destruction calls it.
class Listening final : public UsbmuxListening, public std::enable_shared_from_this<Listening> {
public:
    Listening(std::shared_ptr<UsbmuxConnection> connection, std::function<void(const nlohmann::json&)> onMessage,
              std::function<void(UsbmuxError)> ended)
        : connection_(std::move(connection)), onMessage_(std::move(onMessage)), ended_(std::move(ended)) {}
    ~Listening() override {
        // The last reference may go away on any thread, so the cancel is posted to the strand. It
        // captures the connection and not this object, which is gone by then.
        asio::post(connection_->strand(), [connection = connection_] { connection->cancel(); });
    }

    // Kept out of the constructor because shared_from_this() works only once a shared pointer owns
    // the object. The reply to Listen goes through handle() like later messages, so `onMessage_`
    // sees it first.
    void start() {
        std::weak_ptr<Listening> weak = shared_from_this();
        connection_->exchange({{"MessageType", "Listen"}}, [weak](Result<nlohmann::json, UsbmuxError> reply) {
            if (auto self = weak.lock()) self->handle(std::move(reply));
        });
    }
    void close() override {
        asio::post(connection_->strand(), [self = shared_from_this()] {
            self->closed_ = true;
            self->connection_->cancel();
        });
    }

private:
    void handle(Result<nlohmann::json, UsbmuxError> message) {
        // A message may already be queued when close() takes effect; it is dropped here.
        if (closed_) return;
        if (!message) {
            closed_ = true;
            connection_->cancel();
            return ended_(message.error());
        }
        onMessage_(*message);
        std::weak_ptr<Listening> weak = shared_from_this();
        // The next read starts after `onMessage_` returns, so messages arrive one by one and in
        // order. If the callback called close(), that is posted and cancels this read afterwards.
        connection_->receiveMessage([weak](Result<nlohmann::json, UsbmuxError> next) {
            if (auto self = weak.lock()) self->handle(std::move(next));
        });
    }

    std::shared_ptr<UsbmuxConnection> connection_;
    std::function<void(const nlohmann::json&)> onMessage_;
    std::function<void(UsbmuxError)> ended_;
    bool closed_ = false;
};

}  // namespace

std::string describe(const UsbmuxError& error) {
    if (const auto* failure = std::get_if<UsbmuxFailure>(&error)) return failure->description();
    return std::get<Error>(error).message;
}

UsbmuxTunnel::~UsbmuxTunnel() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Cancels the connection whatever the outcome. A reply without a device array gives an empty list,
// not an error, and entries that cannot be read as a device are skipped.
void listDevicesBy(const std::string& path, Deadline deadline, UsbmuxClient::Completion<std::vector<UsbmuxDevice>> done) {
    auto connection = std::make_shared<UsbmuxConnection>(path, deadline);
    connection->exchange({{"MessageType", "ListDevices"}}, [connection, done](Result<nlohmann::json, UsbmuxError> reply) {
        connection->cancel();
        if (!reply) return done(unexpected(reply.error()));
        std::vector<UsbmuxDevice> devices;
        auto list = reply->find("DeviceList");
        if (list != reply->end() && list->is_array()) {
            for (const auto& entry : *list) {
                if (!entry.is_object()) continue;
                auto properties = entry.find("Properties");
                if (properties == entry.end() || !properties->is_object()) continue;
                if (auto device = usbmux::deviceFromProperties(*properties)) devices.push_back(std::move(*device));
            }
        }
        done(std::move(devices));
    });
}

// The connection that now carries the device port's bytes (its deadline still running).
void connectBy(const std::string& path, Deadline deadline, int64_t deviceID, uint16_t port,
               UsbmuxClient::Completion<std::shared_ptr<UsbmuxConnection>> done) {
    auto connection = std::make_shared<UsbmuxConnection>(path, deadline);
    nlohmann::json request = {{"MessageType", "Connect"}, {"DeviceID", deviceID}, {"PortNumber", usbmux::portNumber(port)}};
    connection->exchange(std::move(request), [connection, done](Result<nlohmann::json, UsbmuxError> reply) {
        // The exchange has closed the connection already in this case.
        if (!reply) return done(unexpected(reply.error()));
        auto fail = [&](UsbmuxFailure failure) {
            connection->cancel();
            done(unexpected(UsbmuxError(std::move(failure))));
        };
        auto type = reply->find("MessageType");
        if (type == reply->end() || !type->is_string() || type->get_ref<const std::string&>() != "Result")
            return fail(UsbmuxFailure::protocol("unexpected reply to Connect"));
        auto number = reply->find("Number");
        // A missing or non-integer number becomes -1, which matches none of the known results and
        // is reported as a failure carrying -1.
        const int64_t result = number != reply->end() && number->is_number_integer() ? number->get<int64_t>() : -1;
        if (result == 0) return done(connection);
        if (result == 2) return fail(UsbmuxFailure::of(UsbmuxFailure::Kind::noDevice));
        if (result == 3) return fail(UsbmuxFailure::of(UsbmuxFailure::Kind::refused));
        fail(UsbmuxFailure::of(UsbmuxFailure::Kind::result, static_cast<int>(result)));
    });
}

// Adapts a tunnel completion to connectBy(), which calls it on the connection's strand, as
// tunnel() needs.
UsbmuxClient::Completion<std::shared_ptr<UsbmuxConnection>> asTunnel(UsbmuxClient::Completion<std::shared_ptr<UsbmuxTunnel>> done) {
    return [done = std::move(done)](Result<std::shared_ptr<UsbmuxConnection>, UsbmuxError> connection) {
        if (!connection) return done(unexpected(connection.error()));
        done((*connection)->tunnel());
    };
}

}  // namespace

void UsbmuxClient::listDevices(Completion<std::vector<UsbmuxDevice>> done) const {
    listDevicesBy(path_, deadlineAfter(limit_), std::move(done));
}

void UsbmuxClient::connect(int64_t deviceID, uint16_t port, Completion<std::shared_ptr<UsbmuxTunnel>> done) const {
    connectBy(path_, deadlineAfter(limit_), deviceID, port, asTunnel(std::move(done)));
}

void UsbmuxClient::connect(std::optional<std::string> udid, uint16_t port,
                           Completion<std::shared_ptr<UsbmuxTunnel>> done) const {
    // The listing and the connect share one deadline.
    const Deadline deadline = deadlineAfter(limit_);
    // Path and deadline are copied into the handler, so it does not refer back to the client. The
    // connect uses a second connection, the listing's being closed by now.
    listDevicesBy(path_, deadline, [path = path_, deadline, udid, port, done](Result<std::vector<UsbmuxDevice>, UsbmuxError> devices) {
        if (!devices) return done(unexpected(devices.error()));
        for (const auto& device : *devices)
            if (!udid || device.udid == *udid) return connectBy(path, deadline, device.deviceID, port, asTunnel(done));
        done(unexpected(UsbmuxError(UsbmuxFailure::of(UsbmuxFailure::Kind::noDevice))));
    });
}

// Uses connectBy() without asTunnel(), which would stop the deadline. The reply comes as 4 bytes
// giving the length, then the body; every failure along the way closes the connection before it is
// reported.
void UsbmuxClient::deviceName(int64_t deviceID, Completion<std::string> done) const {
    // The lockdown exchange runs on the tunnel's own connection, under the same deadline.
    connectBy(path_, deadlineAfter(limit_), deviceID, usbmux::kLockdownPort, [done](Result<std::shared_ptr<UsbmuxConnection>, UsbmuxError> tunnel) {
        if (!tunnel) return done(unexpected(tunnel.error()));
        auto connection = *tunnel;
        auto failed = [connection, done](UsbmuxError error) {
            connection->cancel();
            done(unexpected(std::move(error)));
        };
        connection->send(usbmux::lockdownNameRequest(), [=](Result<std::monostate, UsbmuxError> sent) {
            if (!sent) return failed(sent.error());
            connection->receiveExactly(4, [=](Result<std::string, UsbmuxError> header) {
                if (!header) return failed(header.error());
                auto length = usbmux::lockdownReplyLength(*header);
                if (!length) return failed(length.error());
                connection->receiveExactly(*length, [=](Result<std::string, UsbmuxError> body) {
                    if (!body) return failed(body.error());
                    // The whole reply is in memory, so the connection can go before the name is
                    // parsed.
                    connection->cancel();
                    auto name = usbmux::lockdownName(*body);
                    if (!name) return done(unexpected(UsbmuxError(name.error())));
                    done(std::move(*name));
                });
            });
        });
    });
}

// Null or empty gives the default path. "UNIX:/tmp/mux" gives "/tmp/mux"; a bare "UNIX:", a
// lower-case prefix or a host and port fail with EINVAL.
Result<std::string> usbmuxSocketPath(const char* address) {
    if (!address || !*address) return std::string(usbmux::kDefaultSocketPath);
    const std::string_view text(address);
    constexpr std::string_view prefix = "UNIX:";
    if (text.size() > prefix.size() && text.substr(0, prefix.size()) == prefix) return std::string(text.substr(prefix.size()));
    return failure("USBMUXD_SOCKET_ADDRESS \"" + std::string(text) + "\" names no UNIX socket (\"UNIX:\" and a path)", EINVAL);
}

// Has no deadline, since messages may be far apart. The caller must keep the returned pointer, as
// nothing else keeps the listening alive.
std::shared_ptr<UsbmuxListening> UsbmuxClient::listen(std::function<void(const nlohmann::json&)> onMessage,
                                                      std::function<void(UsbmuxError)> ended) const {
    auto listening = std::make_shared<Listening>(std::make_shared<UsbmuxConnection>(path_, std::nullopt), std::move(onMessage),
                                                 std::move(ended));
    listening->start();
    return listening;
}

}  // namespace velkora
