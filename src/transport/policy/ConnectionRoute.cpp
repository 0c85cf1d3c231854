/*
 * Classifies a connection from interface names and the remote host's text, then decides separately
 * whether it is a direct cable. The evidence for the cable test is gathered from the path by
 * fromPath and judged by isDirectCable, which asks the injected checker about interfaces only
 * after the cheaper exclusions have passed. The small text parsers at the top work on addresses as
 * written, with brackets, scopes or ports, and answer none or false for text they cannot read. The
 * label functions at the end let the cable flag override the route's own name.
 */
#include "transport/policy/ConnectionRoute.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "platform/network/InterfaceNames.h"

namespace velkora {
namespace {

std::string lowercased(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes;
    // hence the cast.
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The first piece of `text` between `separator`s that is not empty; none when every piece is.
std::optional<std::string_view> firstPiece(std::string_view text, char separator) {
    // Leading separators are skipped: "%%en0%x" split at "%" gives "en0". When no separator
    // follows, the oversized count is clamped by substr to the end of the text.
    const size_t start = text.find_first_not_of(separator);
    if (start == std::string_view::npos) return std::nullopt;
    return text.substr(start, text.find(separator, start) - start);
}

// Whether `text` holds `needle` (written in lower case) in any case. Only the places where the needle's
// first character stands are compared, and nothing is copied but those few characters: a peer's text of
// any length is passed at the speed of a search for one byte.
bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    // The needle must not be empty, since its first character is read unconditionally.
    const char lower = needle.front();
    const char upper = char(std::toupper(static_cast<unsigned char>(lower)));
    for (const char lead : {lower, upper}) {
        // Near the end of the text substr returns fewer characters than the needle has, so the
        // comparison fails without reading past the end.
        for (size_t at = text.find(lead); at != std::string_view::npos; at = text.find(lead, at + 1))
            if (lowercased(text.substr(at, needle.size())) == needle) return true;
        // A needle that starts with "%" has no second case, so one pass is enough; one that starts
        // with "f" needs a pass for "F" too.
        if (upper == lower) break;
    }
    return false;
}

// A decimal integer with an optional sign and digits only.
std::optional<long long> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // At most 18 digits, not counting the sign, keeps the sum below 10^18 and so within a long
    // long; no overflow check is needed in the loop.
    if (text.empty() || text.size() > 18) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Lowercases the name itself because isDirectCable passes interface names as the path or address
// gave them.
bool isExcludedFromCable(const std::string& name) {
    auto l = lowercased(name);
    return interfaces::isPeerToPeerWiFiName(l) || interfaces::isVPNTunnelName(l) || interfaces::isLoopbackName(l);
}

}  // namespace

std::string_view rawValue(ConnectionRoute route) {
    switch (route) {
        case ConnectionRoute::usb: return "USB";
        case ConnectionRoute::awdl: return "AWDL";
        case ConnectionRoute::lan: return "LAN";
        case ConnectionRoute::remote: return "Remote";
        case ConnectionRoute::relay: return "Relay";
    }
    return "LAN";
}

// The match is exact and case-sensitive: "LAN" gives lan, "lan" gives none.
std::optional<ConnectionRoute> connectionRouteFromRaw(std::string_view text) {
    for (auto r : {ConnectionRoute::usb, ConnectionRoute::awdl, ConnectionRoute::lan, ConnectionRoute::remote,
                   ConnectionRoute::relay})
        if (rawValue(r) == text) return r;
    return std::nullopt;
}

// The "%" is part of each needle, so a scope as in "fe80::1%awdl0" matches but a host merely named
// "awdl" does not.
bool hasPeerToPeerScope(std::string_view text) {
    return containsIgnoringCase(text, "%awdl") || containsIgnoringCase(text, "%llw");
}

bool isTailnetAddress(std::string_view text) {
    std::string_view host = firstPiece(text, '%').value_or(text);
    const auto first = host.find_first_not_of("[]");
    host = first == std::string_view::npos ? std::string_view() : host.substr(first, host.find_last_not_of("[]") - first + 1);
    if (host.starts_with("100.")) {
        // The second octet: the next piece between dots that is not empty.
        if (const auto octet = firstPiece(host.substr(4), '.')) {
            auto second = parseDecimal(*octet);
            if (second && *second >= 64 && *second <= 127) return true;
        }
    }
    return containsIgnoringCase(host, "fd7a:115c:a1e0");
}

bool isLinkLocalAddressText(std::string_view text) {
    if (!text.empty() && text.front() == '[') text.remove_prefix(1);
    // Only the text's first characters decide; a long text is not copied whole to read them.
    const std::string l = lowercased(text.substr(0, 8));
    if (l.starts_with("169.254.")) return true;
    // fe80::/10 fixes only the first ten bits, so the third digit may be 8, 9, a or b: "febf::1"
    // passes, "fec0::1" does not. The size test comes first because it guards the indexed reads,
    // and the colon at index 4 keeps out longer words such as "feather".
    return text.size() >= 4 && l[0] == 'f' && l[1] == 'e' && std::string_view("89ab").find(l[2]) != std::string_view::npos &&
           (text.size() == 4 || l[4] == ':');
}

std::optional<std::string> addressScopeSuffix(std::string_view text) {
    auto percent = text.find('%');
    if (percent == std::string_view::npos) return std::nullopt;
    std::string scope;
    // Stops at the first character that is not a letter or digit, so "[fe80::1%en0]:5000" gives
    // "en0" without the bracket and port.
    for (size_t i = percent + 1; i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])); ++i)
        scope += text[i];
    if (scope.empty()) return std::nullopt;
    return scope;
}

ConnectionRoute classifyConnectionRoute(bool isUSB, bool isRelay, const std::vector<std::string>& interfaceNames,
                                        const std::optional<std::string>& remoteHost) {
    if (isRelay) return ConnectionRoute::relay;
    if (isUSB) return ConnectionRoute::usb;
    std::vector<std::string> names;
    for (const auto& n : interfaceNames) names.push_back(lowercased(n));
    // Comes before the tunnel test, so a host scoped to peer-to-peer Wi-Fi stays AWDL even when
    // the path also lists a VPN interface.
    if (remoteHost && hasPeerToPeerScope(*remoteHost)) return ConnectionRoute::awdl;
    if (std::any_of(names.begin(), names.end(), [](auto& n) { return interfaces::isVPNTunnelName(n); }))
        return ConnectionRoute::remote;
    if (remoteHost && isTailnetAddress(*remoteHost)) return ConnectionRoute::remote;
    std::vector<std::string> withoutLoopback;
    for (const auto& n : names)
        if (!interfaces::isLoopbackName(n)) withoutLoopback.push_back(n);
    // all_of is true for an empty list, so without the emptiness test a path with no interfaces,
    // or loopback alone, would become AWDL instead of LAN. One ordinary interface beside the
    // peer-to-peer ones also gives LAN.
    if (!withoutLoopback.empty() && std::all_of(withoutLoopback.begin(), withoutLoopback.end(),
                                                [](auto& n) { return interfaces::isPeerToPeerWiFiName(n); }))
        return ConnectionRoute::awdl;
    return ConnectionRoute::lan;
}

RemoteAddressFacts ConnectionPathEvidence::remoteAddressFacts(const std::optional<ConnectionEndpoint>& endpoint) {
    if (!endpoint) return {};
    const auto* hp = endpoint->asHostPort();
    // An endpoint that is not a host and port yields no facts; it then counts as not link-local,
    // which rules out a direct cable.
    if (!hp) return {};
    // An interface recorded on the endpoint wins over a scope written in the host text.
    if (const auto* name = std::get_if<std::string>(&hp->host))
        return {isLinkLocalAddressText(*name), hp->interfaceName ? hp->interfaceName : addressScopeSuffix(*name)};
    const auto& address = std::get<IPAddress>(hp->host);
    if (address.family == IPAddress::Family::v4) return {address.isLinkLocal(), address.interfaceName};
    return {address.isLinkLocal(), address.interfaceName ? address.interfaceName : addressScopeSuffix(address.text())};
}

ConnectionPathEvidence ConnectionPathEvidence::fromPath(const NetworkPath& path,
                                                        const std::optional<ConnectionEndpoint>& fallback,
                                                        bool peerIsComputer) {
    ConnectionPathEvidence e;
    auto facts = remoteAddressFacts(path.remoteEndpoint ? path.remoteEndpoint : fallback);
    e.remoteIsLinkLocal = facts.isLinkLocal;
    e.remoteScopeInterface = facts.scopeInterface;
    e.interfaceNames = path.interfaceNames();
    e.usesWiFi = path.usesInterfaceType(InterfaceType::wifi);
    e.usesCellular = path.usesInterfaceType(InterfaceType::cellular);
    e.usesLoopback = path.usesInterfaceType(InterfaceType::loopback);
    e.peerIsComputer = peerIsComputer;
    return e;
}

bool ConnectionPathEvidence::isDirectCable(ConnectionRoute route, const ConnectionPathEvidence& e,
                                           const HostToHostCableInterfaceChecking& checker) {
    // Each of these conditions alone rules a cable out, so the checker is not consulted for such
    // paths.
    if (route != ConnectionRoute::lan || !e.peerIsComputer || e.usesWiFi || e.usesCellular || e.usesLoopback ||
        !e.remoteIsLinkLocal)
        return false;
    // One excluded interface is enough to refuse, even if the remote scope names a cable
    // interface.
    if (std::any_of(e.interfaceNames.begin(), e.interfaceNames.end(), isExcludedFromCable)) return false;
    if (e.remoteScopeInterface && isExcludedFromCable(*e.remoteScopeInterface)) return false;
    // A scope names the one interface the link-local address belongs to, so its answer is final
    // and the path's other interfaces are not asked.
    if (e.remoteScopeInterface && !e.remoteScopeInterface->empty())
        return checker.isHostToHostCableInterface(*e.remoteScopeInterface);
    // The loop below would accept an empty list, turning a lack of evidence into a cable.
    if (e.interfaceNames.empty()) return false;
    for (const auto& name : e.interfaceNames)
        if (!checker.isHostToHostCableInterface(name)) return false;
    return true;
}

std::optional<std::string> connectionRouteDisplayLabel(std::optional<ConnectionRoute> route,
                                                       const std::optional<ConnectionPathDescription>& path) {
    if (!route) return std::nullopt;
    // The description counts only if it is for the route being labelled; one left from another
    // route falls through to the plain name.
    if (path && path->route == *route && path->isDirectCable) return std::string("Thunderbolt");
    return std::string(rawValue(*route));
}

std::string activeConnectionText(const ActiveConnectionStatus& status) {
    switch (status.kind) {
        case ActiveConnectionStatus::Kind::notConnected: return "Not Connected";
        case ActiveConnectionStatus::Kind::connecting: return "Connecting\u2026";
        case ActiveConnectionStatus::Kind::unknown: return "Unknown";
        case ActiveConnectionStatus::Kind::route:
            return status.path.isDirectCable ? "Thunderbolt" : std::string(rawValue(status.path.route));
    }
    return "Unknown";
}

std::optional<std::string> routeKindDescription(const ActiveConnectionStatus& status) {
    if (status.kind != ActiveConnectionStatus::Kind::route) return std::nullopt;
    // Tested before the route because isDirectCable accepts only the lan route, whose own text
    // would otherwise be returned for a cable.
    if (status.path.isDirectCable) return "A Thunderbolt cable between the two computers.";
    switch (status.path.route) {
        case ConnectionRoute::usb: return "The USB cable.";
        case ConnectionRoute::awdl: return "A direct Wi-Fi link between the devices (AWDL), no router in between.";
        case ConnectionRoute::lan: return "The local network (Wi-Fi or Ethernet).";
        case ConnectionRoute::remote: return "Another network, through a VPN such as Tailscale.";
        case ConnectionRoute::relay: return "Another network, through Velkora Relay.";
    }
    return std::nullopt;
}

}  // namespace velkora
