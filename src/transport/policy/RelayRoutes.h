#pragma once
// The process-wide registry of relay tunnels: each tunnel listens on a loopback port, and a connection
// to that port is a relay route. Callable from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

class RelayRoutes {
public:
    struct Entry {
        std::string peerRelayID;
        std::string service;
        bool operator==(const Entry&) const = default;
    };

    static RelayRoutes& shared();

    void setEntry(uint16_t port, Entry entry);
    // Removes the entry and the port's caller hook.
    void removeEntry(uint16_t port);
    // A dialled tunnel's hook: told the source port of its caller's own connection, it carries only that.
    void setCallerHook(uint16_t port, std::function<void(uint16_t sourcePort)> hook);
    // Tells the tunnel at `port` where its caller's connection comes from; false when no dialled tunnel
    // listens there.
    bool expectCaller(uint16_t port, uint16_t sourcePort) const;
    std::optional<Entry> entry(uint16_t port) const;

    // The port of an endpoint text that begins with "127.0.0.1:", "[::1]:", "::1." or "localhost:", when
    // the rest is a decimal number (an optional leading "+") that fits 16 bits.
    static std::optional<uint16_t> loopbackPort(std::string_view endpointText);

private:
    mutable std::mutex mutex_;
    std::map<uint16_t, Entry> entries_;
    std::map<uint16_t, std::function<void(uint16_t)>> callerHooks_;
};

}  // namespace velkora
