#pragma once
// Finds out whether this machine may talk to devices on its local network, by sending one UDP datagram
// to the discard port of the first other host of its local subnet. The answer is remembered for the
// process; a change is logged and told to an observer on the main actor.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include "foundation/Executor.h"
#include "platform/network/NetworkInterfaces.h"
#include "transport/policy/NetworkPath.h"

namespace velkora {

enum class LocalNetworkProbeOutcome { undetermined, allowed, denied };

// The first interface that is up and running, not loopback, an Ethernet, Wi-Fi or bridge interface with an
// IPv4 address and a netmask leaving at least two hosts: its subnet's first host (the second when the
// first is this machine), in dotted form.
std::optional<std::string> localNetworkProbeTarget(const std::vector<InterfaceAddressEntry>& addresses);

// What the probe connection reports.
struct LocalNetworkProbeEvent {
    enum class Kind { ready, waiting, failed, pathUpdate };
    Kind kind = Kind::ready;
    std::optional<NetworkPath> path;  // the connection's current path, when it has one
};

class LocalNetworkProbeConnection {
public:
    virtual ~LocalNetworkProbeConnection() = default;
    // Starts on `queue`; `events` runs on `queue`.
    virtual void start(Scheduler& queue, std::function<void(LocalNetworkProbeEvent)> events) = 0;
    virtual void cancel() = 0;
};

using LocalNetworkProbeConnector =
    std::function<std::unique_ptr<LocalNetworkProbeConnection>(const std::string& host, uint16_t port)>;

// The real probe: a UDP socket connected to the target, one datagram sent.
std::unique_ptr<LocalNetworkProbeConnection> udpLocalNetworkProbe(const std::string& host, uint16_t port);

class LocalNetworkAccess {
public:
    static constexpr Duration probeTimeout = std::chrono::seconds(2);
    static constexpr uint16_t discardPort = 9;

    // `queue` runs the probes; `main` receives observer calls.
    LocalNetworkAccess(const Clock& clock, const NetworkInterfaces& interfaces, Scheduler& queue, Executor& main,
                       LocalNetworkProbeConnector connector = udpLocalNetworkProbe);

    static LocalNetworkAccess& shared();

    // Answers at once with the last outcome when one is known and the last probe is younger than
    // `minimumInterval` seconds; otherwise probes. `completion` may be empty.
    void probe(std::function<void(LocalNetworkProbeOutcome)> completion, double minimumInterval);
    std::optional<LocalNetworkProbeOutcome> lastKnownOutcome() const;
    void setObserver(std::function<void(LocalNetworkProbeOutcome)> observer);

private:
    struct Probe;
    void record(LocalNetworkProbeOutcome outcome);

    const Clock& clock_;
    const NetworkInterfaces& interfaces_;
    Scheduler& queue_;
    Executor& main_;
    LocalNetworkProbeConnector connector_;
    mutable std::mutex lock_;
    double lastProbeAt_ = -std::numeric_limits<double>::infinity();
    std::optional<LocalNetworkProbeOutcome> last_;
    std::function<void(LocalNetworkProbeOutcome)> observer_;
};

void probeLocalNetworkAccess(std::function<void(LocalNetworkProbeOutcome)> completion, double minimumInterval);
std::optional<LocalNetworkProbeOutcome> lastKnownLocalNetworkOutcome();

}  // namespace velkora
