/*
 * Maps loopback ports to relay tunnels and to the hooks that hear about their callers. Entries and
 * hooks live in separate maps under one mutex; either can be set without the other, while
 * removeEntry drops both. loopbackPort turns an endpoint text into the port to look up.
 */
#include "transport/policy/RelayRoutes.h"

namespace velkora {

RelayRoutes& RelayRoutes::shared() {
    static RelayRoutes routes;
    return routes;
}

void RelayRoutes::setEntry(uint16_t port, Entry entry) {
    std::lock_guard lock(mutex_);
    entries_[port] = std::move(entry);
}

void RelayRoutes::removeEntry(uint16_t port) {
    std::lock_guard lock(mutex_);
    entries_.erase(port);
    callerHooks_.erase(port);
}

void RelayRoutes::setCallerHook(uint16_t port, std::function<void(uint16_t)> hook) {
    std::lock_guard lock(mutex_);
    callerHooks_[port] = std::move(hook);
}

bool RelayRoutes::expectCaller(uint16_t port, uint16_t sourcePort) const {
    std::function<void(uint16_t)> hook;
    {
        std::lock_guard lock(mutex_);
        auto it = callerHooks_.find(port);
        if (it == callerHooks_.end()) return false;
        // The hook is copied under the lock and called after its release, so it may use this
        // registry without deadlock. It can therefore still run just after removeEntry has dropped
        // it.
        hook = it->second;
    }
    hook(sourcePort);
    return true;
}

std::optional<RelayRoutes::Entry> RelayRoutes::entry(uint16_t port) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(port);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::optional<uint16_t> RelayRoutes::loopbackPort(std::string_view text) {
    for (std::string_view prefix : {"127.0.0.1:", "[::1]:", "::1.", "localhost:"}) {
        if (text.substr(0, prefix.size()) != prefix) continue;
        std::string_view rest = text.substr(prefix.size());
        if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
        // The plus is already gone, so "+65535" passes. Five digits reach 99999 at most, which
        // cannot overflow value; 70000 is then refused by the range check.
        if (rest.empty() || rest.size() > 5) return std::nullopt;
        uint32_t value = 0;
        for (char c : rest) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + uint32_t(c - '0');
        }
        if (value > 65535) return std::nullopt;
        return uint16_t(value);
    }
    return std::nullopt;
}

}  // namespace velkora
