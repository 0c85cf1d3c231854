/*
 * Builds the list of hosts to probe and trims it to a limit in stages, each applied only if the
 * list is still too long. Addresses are first expanded into unscoped and scoped candidates, then
 * repeats are dropped, then the least promising are cut by rank while the survivors keep their
 * order.
 */
#include "transport/sender/CableCandidateSelection.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace velkora {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool CableCandidateSelection::isLinkLocal(std::string_view address) {
    const std::string l = lower(address);
    if (l.rfind("169.254.", 0) == 0) return true;
    // The third digit 8, 9, a or b covers fe80 to febf. "FE9A::1" passes, "fec0::1" fails on its
    // "c", and "fe80a" fails because no colon follows the fourth digit.
    if (l.size() < 4 || l.rfind("fe", 0) != 0 || std::string_view("89ab").find(l[2]) == std::string_view::npos) return false;
    return l.size() == 4 || l[4] == ':';
}

CableCandidateSelection::Result CableCandidateSelection::candidates(
    const std::vector<std::string>& addresses, const std::vector<std::string>& scopes, size_t limit,
    const std::function<std::set<std::string>()>& wifiNames) {
    Result result;
    std::vector<ProbeCandidate> unscoped, scoped;
    for (const auto& address : addresses) {
        // Narrower than isLinkLocal: "fe90::1" counts as direct and stays unscoped. With no scopes
        // an fe80 address yields no candidate.
        if (lower(address).rfind("fe80:", 0) == 0) {
            for (const auto& scope : scopes) scoped.push_back({address + "%" + scope, scope});
        } else {
            ++result.directCount;
            unscoped.push_back({address, std::nullopt});
        }
    }
    std::vector<ProbeCandidate> all = std::move(unscoped);
    for (auto& candidate : scoped) all.push_back(std::move(candidate));
    // Within the limit the list goes as made; beyond it, hosts that repeat go first.
    if (all.size() <= limit) {
        result.candidates = std::move(all);
        return result;
    }
    std::set<std::string> seen;
    // The scope is part of the host, so the same address through two interfaces is no repeat.
    std::erase_if(all, [&](const ProbeCandidate& c) { return !seen.insert(lower(c.host)).second; });

    if (all.size() > limit) {
        const auto wifi = wifiNames ? wifiNames() : std::set<std::string>{};
        auto rank = [&](const ProbeCandidate& c) {
            if (c.scope) return wifi.count(*c.scope) ? 2 : 0;
            return isLinkLocal(c.host) ? 0 : 1;
        };
        // Sorts indices, not candidates, so that the original order can be restored after the cut.
        // Ranks 1, 0, 2, 0 with a limit of 3 sort to indices 1, 3, 0, 2; the cut leaves 1, 3, 0,
        // and the second sort gives 0, 1, 3.
        std::vector<size_t> order(all.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank(all[a]) < rank(all[b]); });
        order.resize(limit);
        std::sort(order.begin(), order.end());
        std::vector<ProbeCandidate> kept;
        for (size_t i : order) kept.push_back(std::move(all[i]));
        all = std::move(kept);
    }
    result.candidates = std::move(all);
    return result;
}

}  // namespace velkora
