#pragma once
// The devices this computer serves from afar and the address each was reached at, kept in the user
// defaults ("servedDevices.v1") while their sessions last: a program that stopped without ending them
// (killed, crashed, or quit) finds them at its next start and dials them again. A session that ends for
// good (the person disconnects it, the device closes it or is forgotten, the sender gives it up) takes
// its entry with it.
#include <cstdint>
#include <map>
#include <string>

namespace velkora {

class UserDefaults;

struct ServedAddress {
    std::string host;
    uint16_t port = 0;
    bool operator==(const ServedAddress&) const = default;
};

class ServedDevices {
public:
    // The entries with a host and a port from 1 to 65535; anything unreadable is left out.
    static std::map<std::string, ServedAddress> load(const UserDefaults& defaults);
    // Records where `peerID` was reached; a loopback host (a relay tunnel or a cable's bridge) is none of
    // the device's own and is not recorded. Writes only on a change.
    static void record(UserDefaults& defaults, const std::string& peerID, const ServedAddress& address);
    // Drops the peer's entry; writes only when it had one.
    static void forget(UserDefaults& defaults, const std::string& peerID);
};

}  // namespace velkora
