#pragma once
// Resolving an advertised service instance (name, type, domain, optional interface) to an address and
// port through the system's service discovery.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include "platform/network/NetworkError.h"

namespace velkora {

struct ServiceInstance {
    std::string name;
    std::string type;
    std::string domain = "local.";
    // The interface the instance was found on, which a resolution keeps to; none: any interface.
    std::optional<std::string> interfaceName;
    bool operator==(const ServiceInstance&) const = default;
};

struct ResolvedAddress {
    std::string address;  // numeric IPv4 or IPv6 text, without scope
    uint16_t port = 0;
    std::optional<std::string> interfaceName;
    bool operator==(const ResolvedAddress&) const = default;
};

// What one resolution gives: an address, no address at all, or an error.
struct NoAddress {
    bool operator==(const NoAddress&) const = default;
};
using ServiceResolution = std::variant<ResolvedAddress, NoAddress, NetworkError>;

// A running resolution; destroying it stops the resolution, after which `done` is never called.
// Destroy it from a thread other than the one that runs `done`.
class ServiceResolutionHandle {
public:
    virtual ~ServiceResolutionHandle() = default;
};

class ServiceResolver {
public:
    virtual ~ServiceResolver() = default;
    // Starts resolving; `done` runs at most once: on a thread of the resolver, or before `resolve` returns
    // when the resolution cannot start (no daemon, unknown interface).
    virtual std::unique_ptr<ServiceResolutionHandle> resolve(const ServiceInstance& instance,
                                                             std::function<void(ServiceResolution)> done) = 0;
};

// The system's resolver (Avahi).
ServiceResolver& systemServiceResolver();

}  // namespace velkora
