/*
 * Filters the interface entries down to distinct numeric addresses and, when there are too many,
 * cuts them to the limit by rank. The ranking moves indices rather than the candidates themselves,
 * so a second sort can bring the survivors back into interface order.
 */
#include "receiver/hello/ReachableAddresses.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <set>

#include "platform/network/InterfaceNames.h"
#include "transport/sender/CableCandidateSelection.h"

namespace velkora {
namespace {

std::string lowered(std::string text) {
    // `std::tolower` is undefined for negative values, hence the `unsigned char` parameter.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool excludedInterface(const std::string& name) {
    const std::string lower = lowered(name);
    if (interfaces::isPeerToPeerWiFiName(lower) || interfaces::isVPNTunnelName(lower)) return true;
    return interfaces::hasPrefix(name, "pdp_ip") || interfaces::hasPrefix(name, "anpi");
}

struct Candidate {
    std::string address;
    std::string interfaceName;
};

}  // namespace

bool isLinkLocalAddressForRanking(const std::string& address) { return CableCandidateSelection::isLinkLocal(address); }

std::vector<std::string> reachableLocalAddresses(const std::vector<InterfaceAddressEntry>& interfaces) {
    std::vector<Candidate> candidates;
    std::set<std::string> seen;
    for (const auto& entry : interfaces) {
        if (!entry.up || entry.loopback || !entry.numericAddress || excludedInterface(entry.name)) continue;
        // "fe80::1%eth0" becomes "fe80::1"; without a '%', `find` returns npos and the whole text
        // is kept. Two interfaces with the same address then count once, under the name of the
        // first.
        std::string address = entry.numericAddress->substr(0, entry.numericAddress->find('%'));
        if (address.empty() || !seen.insert(address).second) continue;
        candidates.push_back({std::move(address), entry.name});
    }
    std::vector<size_t> kept(candidates.size());
    std::iota(kept.begin(), kept.end(), size_t{0});
    if (kept.size() > kMaxReachableAddresses) {
        auto rank = [&](size_t i) {
            if (interfaces::hasPrefix(candidates[i].interfaceName, "bridge")) return 0;
            return isLinkLocalAddressForRanking(candidates[i].address) ? 1 : 2;
        };
        std::stable_sort(kept.begin(), kept.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
        kept.resize(kMaxReachableAddresses);
        // Rank decided who stays; ascending indices restore the input order, so kept {7, 2, 5}
        // comes out as 2, 5, 7.
        std::sort(kept.begin(), kept.end());
    }
    std::vector<std::string> out;
    for (size_t i : kept) out.push_back(candidates[i].address);
    return out;
}

}  // namespace velkora
