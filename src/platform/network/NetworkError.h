#pragma once
// An error of the network layer: a POSIX errno, a service-discovery (DNS-SD) error, a TLS error, or
// something else, with the code of its domain and a description for logs.
#include <string>

namespace velkora {

struct NetworkError {
    enum class Domain { posix, dns, tls, other };
    Domain domain = Domain::other;
    int code = 0;
    std::string description;
    bool operator==(const NetworkError&) const = default;
};

}  // namespace velkora
