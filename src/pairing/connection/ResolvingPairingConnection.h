#pragma once
// A pairing connection to a pairing service known only by its advertised instance (a browse result on the
// local link): the instance is resolved through the system's service discovery first, then plain TCP is
// dialled to the address and port the resolution gave. Until then the connection is preparing; a
// resolution that gives no address or fails ends it as failed, with a description that names the service.
//
// Reports and completions arrive on the connection's own strand (the TCP connection's once it is dialled),
// never inside the call that asked for them. Cancelling stops a resolution still under way.
#include <memory>
#include <mutex>

#include "foundation/AsioQueue.h"
#include "pairing/connection/PairingConnection.h"
#include "platform/discovery/ServiceResolver.h"

namespace velkora {

class ResolvingPairingConnection final : public PairingConnection,
                                         public std::enable_shared_from_this<ResolvingPairingConnection> {
public:
    static std::shared_ptr<ResolvingPairingConnection> make(ServiceInstance service, ServiceResolver& resolver);
    ResolvingPairingConnection(ServiceInstance service, ServiceResolver& resolver);
    ~ResolvingPairingConnection() override;

    void setStateHandler(StateHandler handler) override;
    void start() override;
    void cancel() override;
    void send(std::string bytes, SendCompletion completion) override;
    void receive(size_t maximum, ReceiveCompletion completion) override;

private:
    void resolved(ServiceResolution outcome);
    // Hands `state` to the handler on the strand, once per state and never after an ending.
    void report(State state, std::optional<Error> error = std::nullopt);
    std::shared_ptr<PairingConnection> dialled() const;

    const ServiceInstance service_;
    ServiceResolver& resolver_;
    Strand strand_;

    mutable std::mutex lock_;
    StateHandler handler_;
    bool started_ = false;
    bool finished_ = false;  // cancelled, failed, or handed to the TCP dial
    bool ended_ = false;     // an ending was reported
    std::unique_ptr<ServiceResolutionHandle> resolution_;
    std::shared_ptr<PairingConnection> connection_;
};

}  // namespace velkora
