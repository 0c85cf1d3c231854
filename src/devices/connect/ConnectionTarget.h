#pragma once
// Where the sender role connects: a USB device, a receiver found on the local network, a paired peer
// reached remotely, or an address a remote peer asked this computer to call back. Each target names the
// session slot it fills by its session key.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/discovery/ServiceResolver.h"
#include "shell/RolePreferences.h"

namespace velkora {

// One result of browsing for receivers: the advertised service (none when the result's endpoint is not a
// named service) and its TXT record, when it carries one.
struct BrowseResult {
    std::optional<ServiceInstance> service;
    std::optional<TxtRecord> txt;
    bool operator==(const BrowseResult&) const = default;
    // The TXT value under `key`, when there is a record holding it.
    std::optional<std::string> txtValue(const std::string& key) const;
};

struct UsbTarget {
    std::optional<std::string> udid;
    bool operator==(const UsbTarget&) const = default;
};
struct WifiTarget {
    BrowseResult result;
    bool operator==(const WifiTarget&) const = default;
};
struct RemoteTarget {
    std::string peerID;
    bool operator==(const RemoteTarget&) const = default;
};
struct RemoteCallbackTarget {
    std::string peerID;
    std::string host;
    uint16_t port = 0;
    bool operator==(const RemoteCallbackTarget&) const = default;
};

using ConnectionTarget = std::variant<UsbTarget, WifiTarget, RemoteTarget, RemoteCallbackTarget>;

// "usb:" + the identifier ("first" without one), "wifi:" + the service's instance name ("unknown" for
// another endpoint), "remote:" + the peer for both remote kinds.
std::string sessionKey(const ConnectionTarget& target);

}  // namespace velkora
