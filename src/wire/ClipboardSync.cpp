/*
 * Decides which copy is the clipboard now without a shared wall clock. Each header carries what
 * its maker had seen, so a copy made with knowledge of the current one replaces it, and copies
 * made unaware of each other are ranked by Lamport clock. Local copies enter through recordLocal
 * and received ones through apply; both update the same seen map.
 */
#include <algorithm>

#include "wire/ClipRecords.h"

namespace velkora {

ClipboardSync::ClipboardSync(std::string origin, uint64_t seq, uint64_t lamport)
    : origin(std::move(origin)), seq(seq), lamport(std::min(lamport, kClipCounterLimit)) {
    if (seq > 0) seen[this->origin] = seq;
}

std::optional<ClipHeader> ClipboardSync::recordLocal(const std::string& contentHash) {
    if (current && current->contentHash == contentHash) return std::nullopt;
    seq += 1;
    lamport += 1;
    seen[origin] = seq;
    // The own seen entry is raised first, so the context sent with this copy covers the copy
    // itself.
    current = ClipHeader{{origin, seq}, lamport, seen, contentHash};
    alternative.reset();
    return current;
}

namespace {
uint64_t clipSeenOr0(const ClipSeenMap& map, const std::string& origin) {
    auto it = map.find(origin);
    return it == map.end() ? 0 : it->second;
}
}  // namespace

ClipApplyResult ClipboardSync::apply(const ClipHeader& h) {
    if (h.id.origin == origin) return ClipApplyResult::own;
    if (clipSeenOr0(seen, h.id.origin) >= h.id.seq) return ClipApplyResult::duplicate;
    seen[h.id.origin] = h.id.seq;
    for (const auto& [o, v] : h.context)
        if (o != origin && o != h.id.origin) seen[o] = std::max(clipSeenOr0(seen, o), v);
    // recordLocal adds 1 to this, so the next local copy ranks above this header.
    lamport = std::max(lamport, h.lamport);
    if (!current) {
        current = h;
        return ClipApplyResult::current;
    }
    // The maker had seen the current copy. If that is A:3, a context with A:3 replaces it, while
    // one with A:2 goes on to the checks below.
    if (clipSeenOr0(h.context, current->id.origin) >= current->id.seq) {
        current = h;
        alternative.reset();
        return ClipApplyResult::current;
    }
    if (clipSeenOr0(current->context, h.id.origin) >= h.id.seq) return ClipApplyResult::older;
    // Concurrent: the higher clock wins, then the origin that sorts later (UTF-8 byte order is the
    // order of Unicode scalar values).
    const bool wins = h.lamport > current->lamport || (h.lamport == current->lamport && current->id.origin < h.id.origin);
    if (wins) {
        alternative = std::move(current);
        current = h;
        return ClipApplyResult::current;
    }
    alternative = h;
    return ClipApplyResult::alternative;
}

void ClipboardSync::mergeSeen(const ClipSeenMap& peerSeen) {
    for (const auto& [o, v] : peerSeen)
        if (o != origin) seen[o] = std::max(clipSeenOr0(seen, o), v);
}

}  // namespace velkora
