/*
 * Turns host text into addresses and back, and builds endpoints that hold one of three
 * alternatives: a host with its port, a service or a bare description. Host text enters through
 * parse, whose result decides whether hostPort stores an address or a name. On the way out, text,
 * hostText and description rebuild a string from whichever alternative is stored. Names are never
 * looked up here.
 */
#include "transport/ConnectionEndpoint.h"

#include <arpa/inet.h>

#include <cstring>

namespace velkora {

std::optional<IPAddress> IPAddress::parse(std::string_view text) {
    std::string whole(text);
    IPAddress a;
    if (inet_pton(AF_INET, whole.c_str(), a.bytes.data()) == 1) return a;
    // The scope is split off because inet_pton takes no "%" part. "fe80::1%eth0" gives fe80::1
    // with interface "eth0", and "fe80::1%" gives the address with no interface. IPv4 text with a
    // scope is refused, since its address part fails the IPv6 parse.
    auto percent = whole.find('%');
    std::string addressPart = whole.substr(0, percent);
    if (inet_pton(AF_INET6, addressPart.c_str(), a.bytes.data()) != 1) return std::nullopt;
    a.family = Family::v6;
    if (percent != std::string::npos && percent + 1 < whole.size()) a.interfaceName = whole.substr(percent + 1);
    return a;
}

std::vector<uint8_t> IPAddress::rawBytes() const {
    return {bytes.begin(), bytes.begin() + (family == Family::v4 ? 4 : 16)};
}

std::string IPAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(family == Family::v4 ? AF_INET : AF_INET6, bytes.data(), buffer, sizeof buffer);
    std::string out = buffer;
    if (interfaceName) out += "%" + *interfaceName;
    return out;
}

std::string scopedHost(const std::string& address, const std::optional<std::string>& interfaceName) {
    auto parsed = IPAddress::parse(address);
    if (parsed && parsed->family == IPAddress::Family::v6 && parsed->isLinkLocal() && interfaceName)
        return address + "%" + *interfaceName;
    return address;
}

bool IPAddress::isLinkLocal() const {
    if (family == Family::v4) return bytes[0] == 169 && bytes[1] == 254;
    // The prefix is ten bits long, so only the top two bits of the second byte count: febf::1
    // matches (0xBF & 0xC0 is 0x80), fec0::1 does not.
    return bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
}

std::string HostPortEndpoint::hostText() const {
    if (auto* name = std::get_if<std::string>(&host)) return *name;
    return std::get<IPAddress>(host).text();
}

ConnectionEndpoint ConnectionEndpoint::hostPort(std::string_view host, uint16_t port) {
    if (auto a = IPAddress::parse(host)) return address(*a, port);
    return hostName(std::string(host), port);
}

ConnectionEndpoint ConnectionEndpoint::hostName(std::string name, uint16_t port) {
    ConnectionEndpoint e;
    e.value_ = HostPortEndpoint{std::move(name), port, std::nullopt};
    return e;
}

ConnectionEndpoint ConnectionEndpoint::address(IPAddress a, uint16_t port) {
    ConnectionEndpoint e;
    e.value_ = HostPortEndpoint{std::move(a), port, std::nullopt};
    return e;
}

ConnectionEndpoint ConnectionEndpoint::service(std::string name, std::string type, std::string domain,
                                         std::optional<std::string> interfaceName) {
    ConnectionEndpoint e;
    e.value_ = ServiceEndpoint{std::move(name), std::move(type), std::move(domain), std::move(interfaceName)};
    return e;
}

ConnectionEndpoint ConnectionEndpoint::other(std::string description) {
    ConnectionEndpoint e;
    e.value_ = OtherEndpoint{std::move(description)};
    return e;
}

std::string ConnectionEndpoint::description() const {
    if (auto* hp = asHostPort()) {
        std::string host;
        // A host kept as a name can still be IPv6 text; without brackets its colons would run into
        // the one before the port.
        if (auto* name = std::get_if<std::string>(&hp->host))
            host = name->find(':') == std::string::npos ? *name : "[" + *name + "]";
        else {
            auto& a = std::get<IPAddress>(hp->host);
            host = a.family == IPAddress::Family::v6 ? "[" + a.text() + "]" : a.text();
        }
        return host + ":" + std::to_string(hp->port);
    }
    if (auto* s = asService()) return s->name + "." + s->type + "." + s->domain;
    // Only the third alternative is left at this point, so std::get cannot throw.
    return std::get<OtherEndpoint>(value_).description;
}

}  // namespace velkora
