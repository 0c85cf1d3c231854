#pragma once
// Turns a receiver's advertised QUIC service into a host and port within a time limit. One resolver per
// resolution, confined to its owner's queue; at most one outcome is ever delivered, and none after
// `cancel`.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include "foundation/Executor.h"
#include "platform/discovery/ServiceResolver.h"
#include "transport/ConnectionEndpoint.h"
#include "transport/quic/QUICFailureClass.h"

namespace velkora {

class QUICServiceResolver : public std::enable_shared_from_this<QUICServiceResolver> {
public:
    static constexpr Duration defaultTimeout = std::chrono::seconds(5);

    struct Resolved {
        ConnectionEndpoint endpoint;                    // host and port
        std::optional<std::string> interfaceName;    // the interface the service was found on
        bool operator==(const Resolved&) const = default;
    };
    struct Failed {
        QUICFailureClass failureClass;
        std::optional<NetworkError> error;
        std::string detail;
        bool operator==(const Failed&) const = default;
    };
    using Outcome = std::variant<Resolved, Failed>;
    using Completion = std::function<void(Outcome)>;

    // `service` must be a service endpoint; any other endpoint fails with "no address" at start.
    static std::shared_ptr<QUICServiceResolver> make(ServiceResolver& resolver, ConnectionEndpoint service,
                                                     Scheduler& queue, Duration timeout,
                                                     std::optional<std::string> interfaceName,
                                                     Completion completion);
    ~QUICServiceResolver();

    // On `queue` only.
    void start();
    void cancel();

    QUICServiceResolver(ServiceResolver& resolver, ConnectionEndpoint service, Scheduler& queue, Duration timeout,
                        std::optional<std::string> interfaceName, Completion completion);

private:
    void handle(ServiceResolution result);
    void deliver(Outcome outcome);

    ServiceResolver& resolver_;
    ConnectionEndpoint service_;
    Scheduler& queue_;
    Duration timeout_;
    std::optional<std::string> interface_;
    Completion completion_;
    std::unique_ptr<ServiceResolutionHandle> resolution_;
    Timer timer_;
};

}  // namespace velkora
