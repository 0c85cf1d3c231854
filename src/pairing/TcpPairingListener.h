#pragma once
// Accepts pairing connections over TCP and hands each one over unstarted, for a responder flow to run.
// Accepts until `stop`, or, for a caller that wants to hear of it, until the listening socket itself fails
// (it no longer listens); running out of descriptors or memory only pauses accepting.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Result.h"
#include "pairing/PairingConnection.h"

namespace velkora {

class TcpPairingListener : public std::enable_shared_from_this<TcpPairingListener> {
public:
    using ConnectionHandler = std::function<void(std::shared_ptr<PairingConnection>)>;
    using FailureHandler = std::function<void(Error)>;
    struct Impl;

    // Binds `address`:`port` (port 0 picks a free one); the handlers run on the listener's strand. With
    // `onFailure` a failed listening socket ends accepting and is reported once.
    static Result<std::shared_ptr<TcpPairingListener>> listen(const std::string& address, uint16_t port,
                                                              ConnectionHandler onConnection,
                                                              FailureHandler onFailure = {});
    ~TcpPairingListener();
    uint16_t port() const { return port_; }
    void stop();

    TcpPairingListener(std::unique_ptr<Impl> impl, uint16_t port);

private:
    void acceptNext();
    std::unique_ptr<Impl> impl_;
    uint16_t port_;
};

}  // namespace velkora
