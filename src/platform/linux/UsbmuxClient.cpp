#include "platform/linux/UsbmuxClient.h"

#include <unistd.h>

#include <asio.hpp>
#include <nlohmann/json.hpp>

#include "foundation/AsioQueue.h"

namespace velkora {

namespace {

using asio::local::stream_protocol;

Error connectionError(const std::error_code& ec) { return Error{ec.message(), ec.value()}; }

// One connection to the service: opened, used for one exchange (or for listening), then cancelled or
// handed over as a tunnel. Every step runs on its strand.
class UsbmuxConnection : public std::enable_shared_from_this<UsbmuxConnection> {
public:
    template <class T>
    using Done = std::function<void(Result<T, UsbmuxError>)>;

    explicit UsbmuxConnection(std::string path)
        : strand_(asio::make_strand(sharedIoContext())), socket_(strand_), path_(std::move(path)) {}

    void open(Done<std::monostate> done) {
        asio::post(strand_, [self = shared_from_this(), done = std::move(done)] {
            self->socket_.async_connect(stream_protocol::endpoint(self->path_), [self, done](const std::error_code& ec) {
                if (ec) {
                    self->cancel();
                    return done(unexpected(UsbmuxError(connectionError(ec))));
                }
                done(std::monostate{});
            });
        });
    }

    void send(std::string bytes, Done<std::monostate> done) {
        auto buffer = std::make_shared<std::string>(std::move(bytes));
        asio::async_write(socket_, asio::buffer(*buffer), asio::bind_executor(strand_, [buffer, done](const std::error_code& ec, size_t) {
            if (ec) return done(unexpected(UsbmuxError(connectionError(ec))));
            done(std::monostate{});
        }));
    }

    // Exactly `count` bytes; a closed socket before that is "socket closed".
    void receiveExactly(size_t count, Done<std::string> done) {
        auto buffer = std::make_shared<std::string>(count, '\0');
        asio::async_read(socket_, asio::buffer(*buffer), asio::bind_executor(strand_, [buffer, done](const std::error_code& ec, size_t) {
            if (ec == asio::error::eof) return done(unexpected(UsbmuxError(UsbmuxFailure::protocol("socket closed"))));
            if (ec) return done(unexpected(UsbmuxError(connectionError(ec))));
            done(std::move(*buffer));
        }));
    }

    void receiveMessage(Done<nlohmann::json> done) {
        auto self = shared_from_this();
        receiveExactly(usbmux::kHeaderSize, [self, done](Result<std::string, UsbmuxError> header) {
            if (!header) return done(unexpected(header.error()));
            auto length = usbmux::bodyLength(*header);
            if (!length) return done(unexpected(UsbmuxError(length.error())));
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

    void cancel() {
        std::error_code ignored;
        socket_.close(ignored);
    }
    std::shared_ptr<UsbmuxTunnel> tunnel() { return std::make_shared<UsbmuxTunnel>(socket_.release()); }
    Strand& strand() { return strand_; }

private:
    Strand strand_;
    stream_protocol::socket socket_;
    std::string path_;
};

class Listening final : public UsbmuxListening, public std::enable_shared_from_this<Listening> {
public:
    Listening(std::shared_ptr<UsbmuxConnection> connection, std::function<void(const nlohmann::json&)> onMessage,
              std::function<void(UsbmuxError)> ended)
        : connection_(std::move(connection)), onMessage_(std::move(onMessage)), ended_(std::move(ended)) {}
    ~Listening() override {
        asio::post(connection_->strand(), [connection = connection_] { connection->cancel(); });
    }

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
        if (closed_) return;
        if (!message) {
            closed_ = true;
            connection_->cancel();
            return ended_(message.error());
        }
        onMessage_(*message);
        std::weak_ptr<Listening> weak = shared_from_this();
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

void UsbmuxClient::listDevices(Completion<std::vector<UsbmuxDevice>> done) const {
    auto connection = std::make_shared<UsbmuxConnection>(path_);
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

void UsbmuxClient::connect(int64_t deviceID, uint16_t port, Completion<std::shared_ptr<UsbmuxTunnel>> done) const {
    auto connection = std::make_shared<UsbmuxConnection>(path_);
    nlohmann::json request = {{"MessageType", "Connect"}, {"DeviceID", deviceID}, {"PortNumber", usbmux::portNumber(port)}};
    connection->exchange(std::move(request), [connection, done](Result<nlohmann::json, UsbmuxError> reply) {
        if (!reply) return done(unexpected(reply.error()));
        auto fail = [&](UsbmuxFailure failure) {
            connection->cancel();
            done(unexpected(UsbmuxError(std::move(failure))));
        };
        auto type = reply->find("MessageType");
        if (type == reply->end() || !type->is_string() || type->get_ref<const std::string&>() != "Result")
            return fail(UsbmuxFailure::protocol("unexpected reply to Connect"));
        auto number = reply->find("Number");
        const int64_t result = number != reply->end() && number->is_number_integer() ? number->get<int64_t>() : -1;
        if (result == 0) return done(connection->tunnel());
        if (result == 2) return fail(UsbmuxFailure::of(UsbmuxFailure::Kind::noDevice));
        if (result == 3) return fail(UsbmuxFailure::of(UsbmuxFailure::Kind::refused));
        fail(UsbmuxFailure::of(UsbmuxFailure::Kind::result, static_cast<int>(result)));
    });
}

void UsbmuxClient::connect(std::optional<std::string> udid, uint16_t port,
                           Completion<std::shared_ptr<UsbmuxTunnel>> done) const {
    UsbmuxClient client(path_);
    listDevices([client, udid, port, done](Result<std::vector<UsbmuxDevice>, UsbmuxError> devices) {
        if (!devices) return done(unexpected(devices.error()));
        for (const auto& device : *devices)
            if (!udid || device.udid == *udid) return client.connect(device.deviceID, port, done);
        done(unexpected(UsbmuxError(UsbmuxFailure::of(UsbmuxFailure::Kind::noDevice))));
    });
}

void UsbmuxClient::deviceName(int64_t deviceID, Completion<std::string> done) const {
    connect(deviceID, usbmux::kLockdownPort, [done](Result<std::shared_ptr<UsbmuxTunnel>, UsbmuxError> tunnel) {
        if (!tunnel) return done(unexpected(tunnel.error()));
        auto socket = std::make_shared<stream_protocol::socket>(sharedIoContext(), stream_protocol(), (*tunnel)->release());
        auto request = std::make_shared<std::string>(usbmux::lockdownNameRequest());
        auto header = std::make_shared<std::string>(4, '\0');
        auto failed = [socket, done](UsbmuxError error) {
            std::error_code ignored;
            socket->close(ignored);
            done(unexpected(std::move(error)));
        };
        auto readError = [](const std::error_code& ec) {
            return ec == asio::error::eof ? UsbmuxError(UsbmuxFailure::protocol("socket closed"))
                                          : UsbmuxError(connectionError(ec));
        };
        asio::async_write(*socket, asio::buffer(*request), [=](const std::error_code& ec, size_t) {
            if (ec) return failed(connectionError(ec));
            asio::async_read(*socket, asio::buffer(*header), [=](const std::error_code& ec, size_t) {
                if (ec) return failed(readError(ec));
                auto length = usbmux::lockdownReplyLength(*header);
                if (!length) return failed(length.error());
                auto body = std::make_shared<std::string>(*length, '\0');
                asio::async_read(*socket, asio::buffer(*body), [=](const std::error_code& ec, size_t) {
                    if (ec) return failed(readError(ec));
                    std::error_code ignored;
                    socket->close(ignored);
                    auto name = usbmux::lockdownName(*body);
                    if (!name) return done(unexpected(UsbmuxError(name.error())));
                    done(std::move(*name));
                });
            });
        });
    });
}

std::shared_ptr<UsbmuxListening> UsbmuxClient::listen(std::function<void(const nlohmann::json&)> onMessage,
                                                      std::function<void(UsbmuxError)> ended) const {
    auto listening = std::make_shared<Listening>(std::make_shared<UsbmuxConnection>(path_), std::move(onMessage),
                                                 std::move(ended));
    listening->start();
    return listening;
}

}  // namespace velkora
