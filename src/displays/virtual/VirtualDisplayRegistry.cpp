/*
 * Keeps one record per display object in a map keyed by the object's address and answers questions
 * by scanning it. Registration and removal change the map; the queries return copies, so a
 * caller's result stays valid but does not follow later changes.
 */
#include "displays/virtual/VirtualDisplayRegistry.h"

namespace velkora {

void VirtualDisplayRegistry::registerDisplay(ObjectKey display, uint32_t displayID, VirtualDisplayIdentity identity,
                                             std::optional<ObjectKey> owner) {
    std::lock_guard guard(lock_);
    entries_[display] = Entry{displayID, identity, owner};
}

void VirtualDisplayRegistry::remove(ObjectKey display) {
    std::lock_guard guard(lock_);
    entries_.erase(display);
}

std::set<uint32_t> VirtualDisplayRegistry::allDisplayIDs() const {
    std::lock_guard guard(lock_);
    // Two objects sharing an ID count once here, and the ID stays listed until both records are
    // gone.
    std::set<uint32_t> ids;
    for (const auto& [display, entry] : entries_) ids.insert(entry.displayID);
    return ids;
}

std::set<uint32_t> VirtualDisplayRegistry::displayIDs(ObjectKey owner) const {
    std::lock_guard guard(lock_);
    std::set<uint32_t> ids;
    for (const auto& [display, entry] : entries_)
        if (entry.owner == owner) ids.insert(entry.displayID);
    return ids;
}

// A record with no owner compares unequal to every key, even a null one, so it counts as
// another's.
bool VirtualDisplayRegistry::isIdentityHeldByOther(VirtualDisplayIdentity identity, ObjectKey owner) const {
    std::lock_guard guard(lock_);
    for (const auto& [display, entry] : entries_)
        if (entry.identity == identity && entry.owner != owner) return true;
    return false;
}

std::optional<VirtualDisplayIdentity> VirtualDisplayRegistry::identityOf(uint32_t displayID) const {
    std::lock_guard guard(lock_);
    for (const auto& [key, entry] : entries_)
        if (entry.displayID == displayID) return entry.identity;
    return std::nullopt;
}

}  // namespace velkora
