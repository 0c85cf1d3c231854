#include "platform/lock/LockScreenGrantHandoffs.h"

namespace velkora {

bool LockScreenGrantHandoffs::matches(const Check& check) const {
    auto found = tickets_.find(check.peerID);
    if (found == tickets_.end()) return false;
    const Ticket& ticket = found->second;
    if (!check.pinnedKey || *check.pinnedKey != ticket.pinnedKey) return false;
    if (check.lockEpisode != ticket.lockEpisode) return false;
    if (check.privacy != ScreenPrivacy::locked || !check.onConsole) return false;
    // A ticket from the future (the clock cannot go back, so a bad caller) matches nothing.
    const Duration age = check.now - ticket.issuedAt;
    return age >= Duration::zero() && age <= kLifetime;
}

void LockScreenGrantHandoffs::issue(Ticket ticket) {
    std::string peer = ticket.peerID;
    tickets_.insert_or_assign(std::move(peer), std::move(ticket));
}

std::optional<LockScreenGrantHandoffs::Ticket> LockScreenGrantHandoffs::remove(const std::string& peerID) {
    auto found = tickets_.find(peerID);
    if (found == tickets_.end()) return std::nullopt;
    Ticket ticket = std::move(found->second);
    tickets_.erase(found);
    return ticket;
}

}  // namespace velkora
