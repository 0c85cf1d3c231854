#pragma once
// Stand-ins for the controller's surroundings: a connection whose path, viability and state the test
// sets, a network-change hub, interface facts, and a session that records what it is told.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/network/NetworkInterfaces.h"
#include "support/FakeNetworkInterfaces.h"
#include "platform/network/PathMonitor.h"
#include "transport/sender/SenderTransportController.h"

namespace velkora::testing {

class FakeConnection final : public SenderTransportConnection {
public:
    explicit FakeConnection(std::string host = "192.168.1.20", uint16_t port = 9001)
        : endpoint_(ConnectionEndpoint::hostPort(host, port)) {}

    void setStateHandler(StateHandler handler) override { handler_ = std::move(handler); }
    void start() override { started = true; }
    void cancel() override { ++cancelCount; }
    bool send(std::string bytes, SendCompletion completion) override {
        if (!acceptsSends) return false;
        sent.push_back(std::move(bytes));
        completions.push_back(std::move(completion));
        return true;
    }
    void receive(size_t count, ReceiveCompletion) override { reads.push_back(count); }
    std::optional<ConnectionEndpoint> endpoint() const override { return endpoint_; }
    std::optional<NetworkPath> currentPath() const override { return path; }
    std::optional<std::string> localEndpointText() const override { return std::string("192.168.1.10:50000"); }
    bool isViable() const override { return viable; }

    void enter(State state, std::optional<Failure> failure = std::nullopt) {
        if (handler_) handler_(state, failure);
    }
    bool hasHandler() const { return static_cast<bool>(handler_); }

    std::optional<NetworkPath> path;
    bool viable = true;
    bool acceptsSends = true;
    bool started = false;
    int cancelCount = 0;
    std::vector<std::string> sent;
    std::vector<SendCompletion> completions;
    std::vector<size_t> reads;

private:
    std::optional<ConnectionEndpoint> endpoint_;
    StateHandler handler_;
};

// A path over one interface of the given type towards `remote`.
inline NetworkPath pathOver(const std::string& name, InterfaceType type, const std::string& remoteHost,
                            bool expensive = false) {
    NetworkPath path;
    path.availableInterfaces.push_back({name, type});
    path.remoteEndpoint = ConnectionEndpoint::hostPort(remoteHost, 9001);
    path.isExpensive = expensive;
    return path;
}

class MonitorHub {
public:
    class Monitor final : public PathMonitor {
    public:
        explicit Monitor(MonitorHub& hub) : hub_(hub) {}
        ~Monitor() override {
            std::lock_guard lock(hub_.mutex_);
            std::erase(hub_.monitors_, this);
        }
        void start(ChangeHandler onChange) override {
            std::lock_guard lock(hub_.mutex_);
            handler_ = std::move(onChange);
        }
        void cancel() override {
            std::lock_guard lock(hub_.mutex_);
            handler_ = nullptr;
        }
        ChangeHandler handler_;

    private:
        MonitorHub& hub_;
    };

    std::function<std::unique_ptr<PathMonitor>()> factory() {
        return [this] {
            auto monitor = std::make_unique<Monitor>(*this);
            std::lock_guard lock(mutex_);
            monitors_.push_back(monitor.get());
            return std::unique_ptr<PathMonitor>(std::move(monitor));
        };
    }
    // Reports a change to every started monitor.
    void changed() {
        std::vector<PathMonitor::ChangeHandler> handlers;
        {
            std::lock_guard lock(mutex_);
            for (auto* m : monitors_)
                if (m->handler_) handlers.push_back(m->handler_);
        }
        for (auto& h : handlers) h();
    }
    ~MonitorHub() = default;

private:
    friend class Monitor;
    std::mutex mutex_;
    std::vector<Monitor*> monitors_;
};

class RecordingSession final : public SenderTransportDelegate {
public:
    std::optional<SenderTransport> transport() override { return currentTransport; }
    std::vector<std::string> peerAddrs() override { return addrs; }
    std::optional<std::string> lastHelloDevice() override { return device; }
    NetworkTransportPreference networkPreference() override { return preference; }
    std::shared_ptr<InputInjector> inputInjector() override { return injector; }
    void startControlReceiveLoop(const std::shared_ptr<SenderTransportConnection>& connection) override {
        events.push_back("receiveLoop");
        connection->receive(4, [](Result<std::string>) {});
    }
    void transportDidConnect() override { events.push_back("transportDidConnect"); }
    void invalidateSession(const std::string& reason) override { events.push_back("invalidate:" + reason); }
    void handleConnectionLoss(const std::string& reason) override { events.push_back("loss:" + reason); }
    void applyQUICFailurePolicy(const QUICTransportFailure& failure) override {
        events.push_back("quicFailure:" + failure.detail);
        quicFailures.push_back(failure);
    }

    std::optional<SenderTransport> currentTransport;
    NetworkTransportPreference preference = NetworkTransportPreference::automatic;
    std::vector<QUICTransportFailure> quicFailures;
    std::vector<std::string> addrs;
    std::optional<std::string> device;
    std::shared_ptr<InputInjector> injector;
    std::vector<std::string> events;
};

inline SenderTransport tcpTransport(const std::string& host = "192.168.1.20") {
    return SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort(host, 9001), TLSSessionConfig{}}};
}
inline SenderTransport usbTransport() { return SenderTransport{SenderTransport::Usb{std::nullopt, TLSSessionConfig{}}}; }

}  // namespace velkora::testing
