#pragma once
// Which windows the device watches have closed on this computer. A watched window (number, generation)
// is gone when its number now belongs to another process than the one seen with that generation, or
// when the window server's full list missed it in two listings at least a second apart. A window that
// only left the screen or the catalog still exists in that list and is not gone. Once gone, a watch
// stays gone until nobody watches it. A plain value the engine owns.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace velkora {

struct WindowGoneTracker {
    struct Watch {
        uint32_t window = 0;
        uint64_t generation = 0;
        auto operator<=>(const Watch&) const = default;
    };

    std::map<uint32_t, int32_t> owners;      // the owner seen with the watched generation
    std::map<uint32_t, double> absentSince;  // uptime a watched window was first missing from the full list
    std::set<Watch> gone;

    // `present`: the listing's windows, number to (pid, generation); `existing`: every window the server
    // has, number to pid (none or empty: no information). True when `gone` changed.
    bool update(const std::set<Watch>& watched, const std::map<uint32_t, std::pair<int32_t, uint64_t>>& present,
                const std::optional<std::map<uint32_t, int32_t>>& existing, double now);
};

}  // namespace velkora
