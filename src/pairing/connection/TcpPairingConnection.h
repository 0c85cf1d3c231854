#pragma once
// A pairing connection over plain TCP on its own strand of the shared io_context ("pairing.connection"):
// dialled to a host and port, or handed over by a `TcpPairingListener` after it accepted the socket. A
// stream socket connected by other means (a tunnel through the USB multiplexer) can be adopted as well.
#include <cstdint>
#include <memory>
#include <string>

#include "pairing/connection/PairingConnection.h"

namespace velkora {

class TcpPairingConnection final : public PairingConnection,
                                   public std::enable_shared_from_this<TcpPairingConnection> {
public:
    struct Impl;

    static std::shared_ptr<TcpPairingConnection> dial(std::string host, uint16_t port);
    // Takes over the connected stream socket `fd` (of address family `family`).
    static std::shared_ptr<TcpPairingConnection> adopt(int fd, int family);

    ~TcpPairingConnection() override;

    void setStateHandler(StateHandler handler) override;
    void start() override;
    void cancel() override;
    void send(std::string bytes, SendCompletion completion) override;
    void receive(size_t maximum, ReceiveCompletion completion) override;
    std::string peerSource() const override;

    explicit TcpPairingConnection(std::unique_ptr<Impl> impl);
    Impl& impl() { return *impl_; }

private:
    void enter(State next, std::optional<Error> error = std::nullopt);
    void writeNext();
    struct Endpoints;
    // Tries the resolved addresses in order until one connects.
    void connectNext(std::shared_ptr<Endpoints> endpoints, size_t index);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkora
