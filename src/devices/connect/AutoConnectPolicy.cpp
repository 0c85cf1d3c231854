#include "devices/connect/AutoConnectPolicy.h"

namespace velkora {

AutoConnectPolicy::Attempt AutoConnectPolicy::beginAttempt(const std::string& logicalID,
                                                           const std::set<std::string>& identifiers,
                                                           const std::optional<Attempt>& prior) {
    for (const auto& identifier : identifiers) {
        knownIdentifiers.insert(identifier);
        suppressedIdentifiers.erase(identifier);
    }
    uint64_t generation = ++nextGeneration;
    bool keepPrior = prior && prior->logicalID == logicalID && isCurrent(*prior);
    if (!keepPrior) attempts[logicalID] = generation;
    return Attempt{logicalID, generation};
}

AutoConnectPolicy::Attempt AutoConnectPolicy::replaceAttempt(const std::string& logicalID) {
    uint64_t generation = ++nextGeneration;
    attempts[logicalID] = generation;
    return Attempt{logicalID, generation};
}

bool AutoConnectPolicy::isCurrent(const Attempt& attempt) const {
    auto it = attempts.find(attempt.logicalID);
    return it != attempts.end() && it->second == attempt.generation;
}

}  // namespace velkora
