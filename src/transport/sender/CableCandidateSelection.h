#pragma once
// Which of a receiver's advertised addresses a cable-path probe round dials: every address once, and an
// IPv6 link-local address once through each local link-local scope. Pure.
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

struct CableCandidateSelection {
    struct ProbeCandidate {
        std::string host;  // an address, "%scope" appended for a scoped one
        std::optional<std::string> scope;
        bool operator==(const ProbeCandidate&) const = default;
    };
    struct Result {
        std::vector<ProbeCandidate> candidates;
        size_t directCount = 0;  // advertised addresses that are not IPv6 link-local
    };

    // 169.254.x.x, or fe80::/10 written as a first group of four digits ("fe8x" to "febx", alone or
    // followed by ":"), in either case.
    static bool isLinkLocal(std::string_view address);

    // Unscoped candidates first, then the scoped ones in address-then-scope order, as made while they
    // fit in `limit`. Beyond it, hosts that repeat (ignoring case) once; if still too many, the lowest
    // ranks stay (0: scoped on a non-Wi-Fi interface or an unscoped link-local address; 1: other
    // unscoped; 2: scoped on Wi-Fi), ties to the earlier, and come back in their order. `wifiNames` is
    // asked only then.
    static Result candidates(const std::vector<std::string>& addresses, const std::vector<std::string>& scopes,
                             size_t limit, const std::function<std::set<std::string>()>& wifiNames);
};

}  // namespace velkora
