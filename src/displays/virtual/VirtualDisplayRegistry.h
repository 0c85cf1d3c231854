#pragma once
// The program's record of its own live virtual displays: which display IDs are ours (so mirroring,
// arrangement, listings and diagnostics can leave them out), which session owns each, and which
// serial/product identities are taken. One instance for the whole run, built by the application and
// shared by every session. Thread-safe: every operation holds the registry's lock and calls nothing out.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

namespace velkora {

struct VirtualDisplayIdentity {
    uint32_t serial = 0;
    uint32_t productID = 0;
    bool operator==(const VirtualDisplayIdentity&) const = default;
};

class VirtualDisplayRegistry {
public:
    // Objects are told apart by address: the display object a record belongs to, and the session that
    // made it. Neither is dereferenced.
    using ObjectKey = const void*;

    struct Entry {
        uint32_t displayID = 0;
        VirtualDisplayIdentity identity;
        std::optional<ObjectKey> owner;  // none when the registering code named no session
        bool operator==(const Entry&) const = default;
    };

    // Stores or replaces the record of `display` (a second display object with the same ID gets its own).
    void registerDisplay(ObjectKey display, uint32_t displayID, VirtualDisplayIdentity identity,
                         std::optional<ObjectKey> owner);
    // Drops the record of `display`, if any; the display object calls this as it goes away.
    void remove(ObjectKey display);

    std::set<uint32_t> allDisplayIDs() const;
    std::set<uint32_t> displayIDs(ObjectKey owner) const;
    // The identity a live display of the program announces; none for a display that is not ours.
    std::optional<VirtualDisplayIdentity> identityOf(uint32_t displayID) const;
    // True when a display of another session (or of none) announces exactly this identity.
    bool isIdentityHeldByOther(VirtualDisplayIdentity identity, ObjectKey owner) const;

private:
    mutable std::mutex lock_;
    std::unordered_map<ObjectKey, Entry> entries_;
};

}  // namespace velkora
