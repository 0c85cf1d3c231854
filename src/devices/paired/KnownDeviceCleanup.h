#pragma once
// Older pairings of a device that was paired again. Each pairing is its own trust record under its own
// peer identifier, so a device paired twice shows twice among the known devices under one name. The
// clean-up proposes every such older pairing for removal (the newest pairing of each device stays); the
// sender controller removes what the user then picks.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velkora::KnownDeviceCleanup {

// One known device.
struct Entry {
    std::string id;    // its peer identifier
    std::string name;  // as the known-devices list shows it
    std::optional<std::chrono::system_clock::time_point> paired;  // when its trust record was made
    bool inUse = false;  // it has a live session, or a route to it resolves now
    bool operator==(const Entry&) const = default;
};

// The entries to offer for removal. Entries are grouped by name (surrounding white space removed, letters
// lower-cased); in each group of two or more, those in use stay, or when none is, the newest pairing
// (equal dates: the greater id) stays; a group with neither offers nothing. The rest, never an entry in
// use, come out sorted by name as stored, then by pairing date (none counts as the earliest).
std::vector<Entry> candidates(const std::vector<Entry>& entries);

// The name by which entries are grouped: trimmed of white space and line ends, lower-cased (UTF-8).
std::string groupingName(const std::string& name);

}  // namespace velkora::KnownDeviceCleanup
