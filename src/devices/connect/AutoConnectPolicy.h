#pragma once
// The bookkeeping of automatic connection: the receivers this computer knows, those the user turned away
// (no automatic reconnects until they connect again), those being paired, and the latest connection
// attempt per device, so that the work of an older attempt can tell it has been replaced.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace velkora {

class AutoConnectPolicy {
public:
    struct Attempt {
        std::string logicalID;
        uint64_t generation = 0;
        bool operator==(const Attempt&) const = default;
    };

    // Adds the identifiers to the known ones, lifts their suppression and draws a new generation. The
    // prior session's attempt, when it is still the recorded one for the same device, stays recorded.
    Attempt beginAttempt(const std::string& logicalID, const std::set<std::string>& identifiers,
                         const std::optional<Attempt>& prior);
    // A new attempt that replaces whatever is recorded for the device.
    Attempt replaceAttempt(const std::string& logicalID);
    bool isCurrent(const Attempt& attempt) const;
    void forgetAttempt(const std::string& logicalID) { attempts.erase(logicalID); }
    // Removes the attempt's entry while it is still the recorded one; a newer attempt stays.
    void finishAttempt(const Attempt& attempt) {
        if (isCurrent(attempt)) attempts.erase(attempt.logicalID);
    }

    std::set<std::string> knownIdentifiers;
    std::set<std::string> suppressedIdentifiers;
    std::set<std::string> pairingIdentifiers;
    std::map<std::string, uint64_t> attempts;
    uint64_t nextGeneration = 0;
    bool autoReconnectEnabled = true;
};

}  // namespace velkora
