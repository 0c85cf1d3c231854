#pragma once
// What the Tailscale command-line tool reports with "status --json", as far as the remote-access settings
// use it: whether the tailnet is up, this computer's node and the peers, online ones first, each by host
// name. `suggestions` ranks the peers that could be a paired device of a given name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

struct TailscaleStatus {
    struct Node {
        std::string hostName;  // at most 80 characters; else the DNS name, else the IPv4 address
        std::optional<std::string> dnsName;
        std::string os;  // at most 20 characters
        std::optional<std::string> ipv4;
        std::optional<std::string> ipv6;
        bool online = false;
        bool operator==(const Node&) const = default;
        // What tells nodes apart: the DNS name, else the IPv4 address, else the host name.
        const std::string& id() const { return dnsName ? *dnsName : ipv4 ? *ipv4 : hostName; }
    };

    static constexpr size_t kMaxBytes = 4'194'304;
    // The status nests a few levels (the status, its peers, a peer, a peer's lists); output nested deeper
    // is refused as it is read, before anything walks it.
    static constexpr int kMaxDepth = 32;
    static constexpr size_t kMaxPeers = 500;

    bool running = false;  // "BackendState" is "Running"
    std::optional<Node> selfNode;
    std::vector<Node> peers;
    bool operator==(const TailscaleStatus&) const = default;

    // None for more than 4 MiB, anything but a JSON object, or JSON nested deeper than kMaxDepth. Nodes
    // without an address are left out.
    static std::optional<TailscaleStatus> parse(std::string_view bytes);
    // The peers whose system could be a paired device's ("ios", "android", "linux", "ipados", or none
    // reported), those whose host name or first DNS label matches `deviceName` first (letters and digits
    // only, in lower case: equal before contained either way), otherwise in the status's order.
    static std::vector<Node> suggestions(std::string_view deviceName, const TailscaleStatus& status);
};

}  // namespace velkora
