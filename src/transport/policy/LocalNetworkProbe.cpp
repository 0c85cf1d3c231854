#include "transport/policy/LocalNetworkProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "foundation/Log.h"
#include "platform/network/InterfaceNames.h"

namespace velkora {

std::optional<std::string> localNetworkProbeTarget(const std::vector<InterfaceAddressEntry>& addresses) {
    for (const auto& a : addresses) {
        if (!a.up || !a.running || a.loopback || !a.ipv4 || !a.ipv4Netmask) continue;
        if (!interfaces::isLocalNetworkName(a.name)) continue;
        uint32_t mask = *a.ipv4Netmask;
        if (mask == 0 || mask == 0xFFFFFFFEu || mask == 0xFFFFFFFFu) continue;
        uint32_t network = *a.ipv4 & mask;
        uint32_t target = network + 1 == *a.ipv4 ? network + 2 : network + 1;
        in_addr in{htonl(target)};
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in, text, sizeof text);
        return std::string(text);
    }
    return std::nullopt;
}

namespace {

class UDPProbe final : public LocalNetworkProbeConnection {
public:
    UDPProbe(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}

    void start(Scheduler& queue, std::function<void(LocalNetworkProbeEvent)> events) override {
        auto cancelled = cancelled_;
        queue.post([host = host_, port = port_, cancelled, events = std::move(events)] {
            if (*cancelled) return;
            bool sent = false;
            int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd >= 0) {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(port);
                const char byte = 0;
                sent = inet_pton(AF_INET, host.c_str(), &to.sin_addr) == 1 &&
                       connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                       send(fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
                close(fd);
            }
            if (*cancelled) return;
            // Linux has no per-application local-network permission: a datagram that leaves means the path
            // is open; one that cannot leave says nothing about permission.
            events({sent ? LocalNetworkProbeEvent::Kind::ready : LocalNetworkProbeEvent::Kind::failed, std::nullopt});
        });
    }

    void cancel() override { *cancelled_ = true; }

private:
    std::string host_;
    uint16_t port_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

std::unique_ptr<LocalNetworkProbeConnection> udpLocalNetworkProbe(const std::string& host, uint16_t port) {
    return std::make_unique<UDPProbe>(host, port);
}

// One probe: reports at most once, guarded by its flag.
struct LocalNetworkAccess::Probe {
    LocalNetworkAccess* owner;
    std::function<void(LocalNetworkProbeOutcome)> completion;
    std::mutex flagLock;
    bool reported = false;
    std::shared_ptr<LocalNetworkProbeConnection> connection;
    Timer timeout;

    void report(LocalNetworkProbeOutcome outcome) {
        {
            std::lock_guard guard(flagLock);
            if (reported) return;
            reported = true;
        }
        if (connection) connection->cancel();
        if (timeout) timeout->cancel();
        timeout.reset();  // its job holds this probe
        owner->record(outcome);
        if (completion) completion(outcome);
        // The connection's handler holds this probe: let the connection go, but only after the handler
        // that may be running now has returned.
        if (connection) owner->queue_.post([done = std::move(connection)] {});
    }
};

LocalNetworkAccess::LocalNetworkAccess(const Clock& clock, const NetworkInterfaces& interfaces, Scheduler& queue,
                                       Executor& main, LocalNetworkProbeConnector connector)
    : clock_(clock), interfaces_(interfaces), queue_(queue), main_(main), connector_(std::move(connector)) {}

LocalNetworkAccess& LocalNetworkAccess::shared() {
    struct MainActorExecutor final : Executor {
        void post(Task task) override { MainActor::post(std::move(task)); }
    };
    static SerialQueue queue("localNetworkAccess.probe");
    static MainActorExecutor main;
    static LocalNetworkAccess access(SystemClock::shared(), systemNetworkInterfaces(), queue, main);
    return access;
}

void LocalNetworkAccess::probe(std::function<void(LocalNetworkProbeOutcome)> completion, double minimumInterval) {
    const double now = clock_.uptimeSeconds();
    {
        std::unique_lock guard(lock_);
        if (minimumInterval > now - lastProbeAt_) {
            if (last_) {
                auto known = *last_;
                guard.unlock();
                if (completion) completion(known);
                return;
            }
        } else {
            lastProbeAt_ = now;
        }
    }
    auto target = localNetworkProbeTarget(interfaces_.addresses());
    if (!target) {
        if (completion) completion(LocalNetworkProbeOutcome::undetermined);
        return;
    }
    auto probe = std::make_shared<Probe>();
    probe->owner = this;
    probe->completion = std::move(completion);
    probe->connection = connector_(*target, discardPort);
    auto outcomeOfPath = [](const std::optional<NetworkPath>& path) {
        if (!path) return LocalNetworkProbeOutcome::undetermined;
        if (path->status == NetworkPath::Status::satisfied) return LocalNetworkProbeOutcome::allowed;
        if (path->localNetworkDenied) return LocalNetworkProbeOutcome::denied;
        return LocalNetworkProbeOutcome::undetermined;
    };
    auto* connection = probe->connection.get();
    queue_.post([this, probe, connection, outcomeOfPath] {
        probe->timeout = queue_.schedule(probeTimeout, [probe] { probe->report(LocalNetworkProbeOutcome::undetermined); });
        connection->start(queue_, [probe, outcomeOfPath](LocalNetworkProbeEvent event) {
            using K = LocalNetworkProbeEvent::Kind;
            switch (event.kind) {
                case K::ready: return probe->report(LocalNetworkProbeOutcome::allowed);
                case K::waiting:
                case K::failed: return probe->report(outcomeOfPath(event.path));
                case K::pathUpdate:
                    if (event.path && event.path->status == NetworkPath::Status::unsatisfied &&
                        event.path->localNetworkDenied)
                        probe->report(LocalNetworkProbeOutcome::denied);
                    return;
            }
        });
    });
}

void LocalNetworkAccess::record(LocalNetworkProbeOutcome outcome) {
    if (outcome == LocalNetworkProbeOutcome::undetermined) return;
    std::function<void(LocalNetworkProbeOutcome)> observer;
    {
        std::lock_guard guard(lock_);
        bool changed = last_ != outcome;
        last_ = outcome;
        if (!changed) return;
        observer = observer_;
    }
    if (outcome == LocalNetworkProbeOutcome::denied)
        log("localNetwork: denied \u2014 outgoing connections to devices are blocked on this computer (a firewall?)");
    else
        log("localNetwork: allowed");
    if (observer) main_.post([observer, outcome] { observer(outcome); });
}

std::optional<LocalNetworkProbeOutcome> LocalNetworkAccess::lastKnownOutcome() const {
    std::lock_guard guard(lock_);
    return last_;
}

void LocalNetworkAccess::setObserver(std::function<void(LocalNetworkProbeOutcome)> observer) {
    std::lock_guard guard(lock_);
    observer_ = std::move(observer);
}

void probeLocalNetworkAccess(std::function<void(LocalNetworkProbeOutcome)> completion, double minimumInterval) {
    LocalNetworkAccess::shared().probe(std::move(completion), minimumInterval);
}

std::optional<LocalNetworkProbeOutcome> lastKnownLocalNetworkOutcome() {
    return LocalNetworkAccess::shared().lastKnownOutcome();
}

}  // namespace velkora
