/*
 * Parses advertised QUIC support and keeps it per peer for later lookup. fromTXT turns a TXT
 * record into a hint, replaceHints swaps in a table built from a full set of entries, and hint
 * hands out copies. A removed hint comes back if the next replacement still contains it.
 */
#include "transport/policy/QUICDiscoveryHintStore.h"

#include <charconv>
#include <set>

namespace velkora {

std::optional<QUICDiscoveryHint> QUICDiscoveryHint::fromTXT(const std::map<std::string, std::string>& txt) {
    auto id = txt.find("id");
    auto qv = txt.find("qv");
    if (id == txt.end() || id->second.empty() || qv == txt.end() || qv->second.empty()) return std::nullopt;
    std::string_view digits = qv->second;
    bool negative = false;
    // from_chars takes no leading plus, so the sign is removed here and applied at the end: "-9"
    // is parsed as 9 and returned as -9.
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // One sign at most: from_chars would read a second one ("+-9") as the number's own.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing text such as "1a" and numbers beyond int64_t are refused.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return QUICDiscoveryHint{id->second, negative ? -value : value};
}

QUICDiscoveryHintStore& QUICDiscoveryHintStore::shared() {
    static QUICDiscoveryHintStore store;
    return store;
}

void QUICDiscoveryHintStore::replaceHints(const std::vector<Entry>& entries) {
    std::map<std::string, Entry> table;
    // Names are collected in a set, so a service listed twice under the same name counts once, and
    // its last entry wins.
    std::map<std::string, std::set<std::string>> names;
    for (const auto& entry : entries) {
        table.insert_or_assign(entry.hint.peerID, entry);
        auto* service = entry.endpoint.asService();
        names[entry.hint.peerID].insert(service ? service->name : entry.endpoint.description());
    }
    for (const auto& [peer, set] : names)
        if (set.size() >= 2) table.erase(peer);
    // The table is complete before the lock is taken, so readers see the old hints or the new
    // ones, never a mix.
    std::lock_guard guard(lock_);
    hints_ = std::move(table);
}

std::optional<QUICDiscoveryHintStore::Entry> QUICDiscoveryHintStore::hint(const std::string& peerID) const {
    std::lock_guard guard(lock_);
    auto it = hints_.find(peerID);
    if (it == hints_.end()) return std::nullopt;
    return it->second;
}

void QUICDiscoveryHintStore::removeHint(const std::string& peerID) {
    std::lock_guard guard(lock_);
    hints_.erase(peerID);
}

}  // namespace velkora
