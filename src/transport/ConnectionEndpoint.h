#pragma once
// Where a connection goes: a host and port (the host given as a name, an IPv4 or an IPv6 address), an
// advertised service instance (name, type, domain) to be resolved first, or another kind of endpoint
// (a URL, a socket path) that only has a description.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velkora {

struct IPAddress {
    enum class Family { v4, v6 };
    Family family = Family::v4;
    std::array<uint8_t, 16> bytes{};               // the first 4 for IPv4
    std::optional<std::string> interfaceName;      // the interface that scopes the address, when known

    // Dotted IPv4, or IPv6 with an optional "%scope"; nothing for any other text.
    static std::optional<IPAddress> parse(std::string_view text);
    std::vector<uint8_t> rawBytes() const;          // 4 or 16 bytes
    std::string text() const;                       // numeric form, "%scope" appended when scoped
    bool isLinkLocal() const;                       // 169.254.0.0/16 or fe80::/10
    bool operator==(const IPAddress&) const = default;
};

// The host a dial takes for an address found on interface `interfaceName`: a link-local IPv6 address is
// reachable only through that interface, so it carries it ("fe80::1%eth0"); any other address as it is.
std::string scopedHost(const std::string& address, const std::optional<std::string>& interfaceName);

struct HostPortEndpoint {
    std::variant<std::string, IPAddress> host;      // a name, or an address
    uint16_t port = 0;
    std::optional<std::string> interfaceName;       // the interface the endpoint is bound to, when known

    // The host as a dial takes it: the name as given, or the address in numeric form with its "%scope".
    std::string hostText() const;
    bool operator==(const HostPortEndpoint&) const = default;
};

struct ServiceEndpoint {
    std::string name;
    std::string type;
    std::string domain = "local.";
    std::optional<std::string> interfaceName;
    bool operator==(const ServiceEndpoint&) const = default;
};

struct OtherEndpoint {
    std::string description;
    bool operator==(const OtherEndpoint&) const = default;
};

class ConnectionEndpoint {
public:
    // A host and port; an address text becomes an address, anything else stays a name.
    static ConnectionEndpoint hostPort(std::string_view host, uint16_t port);
    // A host and port whose host is kept as the name given, even when it reads as an address.
    static ConnectionEndpoint hostName(std::string name, uint16_t port);
    static ConnectionEndpoint address(IPAddress address, uint16_t port);
    static ConnectionEndpoint service(std::string name, std::string type, std::string domain = "local.",
                                   std::optional<std::string> interfaceName = std::nullopt);
    static ConnectionEndpoint other(std::string description);

    const HostPortEndpoint* asHostPort() const { return std::get_if<HostPortEndpoint>(&value_); }
    const ServiceEndpoint* asService() const { return std::get_if<ServiceEndpoint>(&value_); }
    HostPortEndpoint* asHostPort() { return std::get_if<HostPortEndpoint>(&value_); }

    // The textual form: "192.168.1.2:9001", "[fe80::1%eth0]:9001", "name:9001", "name._type._udp.local.".
    std::string description() const;
    bool operator==(const ConnectionEndpoint&) const = default;

private:
    std::variant<HostPortEndpoint, ServiceEndpoint, OtherEndpoint> value_;
};

}  // namespace velkora
