#pragma once
// The senders nearby as a receiver lists them: browse results of the pairing service turned into one
// group per computer (tied together by the host group of their session records), each session once,
// row titles numbered where they collide, groups and rows in the user's locale order. Pure values.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devices/connect/SenderSessionAdvertisement.h"

namespace velkora {

struct NearbyHostSession {
    std::optional<std::string> installID;  // TXT "id" as received, when it is a UUID
    std::string serviceName;
    std::optional<std::string> sessionLabel;
    LoginSessionAvailability availability = LoginSessionAvailability::available;
    std::string rowTitle;
    bool localNetworkBlocked = false;  // TXT "lnd" of "1"
    bool operator==(const NearbyHostSession&) const = default;

    // The install ID, or "service:" and the service name.
    std::string id() const;
};

struct NearbyHostGroup {
    std::string id;
    std::string title;
    std::vector<NearbyHostSession> sessions;
    bool operator==(const NearbyHostGroup&) const = default;
};

namespace NearbyHostDirectory {

struct Entry {
    std::string serviceName;
    std::map<std::string, std::string> txt;
    bool operator==(const Entry&) const = default;
};

// The first entry of each identity wins; only an entry with an install ID is read for a session record.
std::vector<NearbyHostGroup> groups(const std::vector<Entry>& entries);

// How one browse result is listed: its first group's title and whether that group's first session is
// switched out; the service name, available, when it yields no group.
struct Listing {
    std::string title;
    bool switchedOut = false;
    bool operator==(const Listing&) const = default;
};
Listing listing(const std::string& serviceName, const std::map<std::string, std::string>& txt);

}  // namespace NearbyHostDirectory
}  // namespace velkora
