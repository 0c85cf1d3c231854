#pragma once
// The tailnet names and addresses paired peers reported for themselves, one entry per peer identifier,
// bound to the peer's pinned key by its SHA-256. Kept in the user defaults ("automaticRemoteEndpoints.v1",
// the separate receiver role's under "receiver.automaticRemoteEndpoints.v1"), together with the feature's
// switch ("automaticRemoteAccess.enabled" / "receiver.automaticRemoteAccess.enabled", on unless a false
// is stored). No cache: every call reads or writes the defaults, under one lock for the whole program, so
// that changes made on several queues at once all land.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

class UserDefaults;

struct AutomaticRemoteEndpoint {
    int version = 1;
    std::string pin;  // lower-case hex SHA-256 of the pinned key
    std::vector<std::string> names;
    std::vector<std::string> ips;
    std::chrono::system_clock::time_point updatedAt;
    std::optional<std::string> device;  // the peer's device kind; the sender role only
    bool operator==(const AutomaticRemoteEndpoint&) const = default;
};

class AutomaticRemoteEndpointStore {
public:
    using Entries = std::map<std::string, AutomaticRemoteEndpoint>;

    AutomaticRemoteEndpointStore(UserDefaults& defaults, bool receiverRole)
        : defaults_(defaults), receiverRole_(receiverRole) {}

    bool isEnabled() const;
    // Off also forgets every address peers shared.
    void setEnabled(bool enabled);
    // Entries of version 1 whose lists come back unchanged through the tailnet filter; unreadable data
    // reads as empty and is left as it is.
    Entries load() const;
    // An empty set removes the key.
    void save(const Entries& entries);
    // Writes only when the peer had an entry.
    void removeEntry(const std::string& peer);
    // What a peer reported (already filtered): both lists empty removes its entry (written only when it had
    // one); otherwise its entry is replaced and saved, also when unchanged.
    void record(const std::string& peer, const std::string& pinnedKey, const std::vector<std::string>& names,
                const std::vector<std::string>& ips, std::optional<std::string> device,
                std::chrono::system_clock::time_point now);

    // Lower-case hex SHA-256 of the key bytes.
    static std::string pinFingerprint(const std::string& pinnedKey);

private:
    Entries loadUnlocked() const;
    void saveUnlocked(const Entries& entries);
    void removeUnlocked(const std::string& peer);
    const char* entriesKey() const;
    const char* enabledKey() const;

    UserDefaults& defaults_;
    const bool receiverRole_;
};

}  // namespace velkora
