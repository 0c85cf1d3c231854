#include "workspace/apps/AppCatalog.h"

#include <algorithm>
#include <utility>

#include "workspace/apps/NameCollation.h"

namespace velkora {

AppCatalog::AppCatalog(std::function<void()> startIndexing) : startIndexing_(std::move(startIndexing)) {}

std::vector<AppCatalogEntry> AppCatalog::sortedLocked() const {
    std::vector<AppCatalogEntry> sorted;
    sorted.reserve(entries_.size());
    for (const auto& [id, entry] : entries_) sorted.push_back(entry);
    const NameCollation names;
    std::sort(sorted.begin(), sorted.end(), [&](const AppCatalogEntry& a, const AppCatalogEntry& b) {
        if (a.fileManager != b.fileManager) return a.fileManager;
        if (const int order = names.compare(a.name, b.name); order != 0) return order < 0;
        return a.id < b.id;
    });
    return sorted;
}

void AppCatalog::fetchEntries(Fetched done) {
    std::vector<AppCatalogEntry> sorted;
    int64_t revision = 0;
    bool ready = false;
    {
        std::lock_guard guard(lock_);
        ready = ready_;
        if (!ready) {
            waiters_.push_back(std::move(done));
        } else {
            sorted = sortedLocked();
            revision = revision_;
        }
    }
    if (ready) {
        if (done) done(sorted, revision);
    } else if (startIndexing_) {
        startIndexing_();
    }
}

void AppCatalog::publishLocked(std::map<std::string, AppCatalogEntry> entries, std::vector<Fetched>& served,
                               std::vector<AppCatalogEntry>& sorted) {
    if (entries != entries_ || !ready_) {
        entries_ = std::move(entries);
        ++revision_;
    }
    ready_ = true;
    served = std::exchange(waiters_, {});
    if (!served.empty()) sorted = sortedLocked();
}

void AppCatalog::publishScan(const std::vector<AppCatalogEntry>& scan) {
    std::map<std::string, AppCatalogEntry> entries;
    for (const auto& entry : scan)
        if (!entry.id.empty() && entry.id != kOwnID) entries.emplace(entry.id, entry);
    std::vector<Fetched> served;
    std::vector<AppCatalogEntry> sorted;
    int64_t revision = 0;
    {
        std::lock_guard guard(lock_);
        publishLocked(std::move(entries), served, sorted);
        revision = revision_;
    }
    for (auto& waiter : served)
        if (waiter) waiter(sorted, revision);
}

void AppCatalog::dropEntriesUnder(const std::set<std::string>& goneMounts) {
    auto under = [&](const std::string& path) {
        return std::any_of(goneMounts.begin(), goneMounts.end(), [&](const std::string& mount) {
            return mount != "/" && path.size() > mount.size() && path.compare(0, mount.size(), mount) == 0 && path[mount.size()] == '/';
        });
    };
    std::lock_guard guard(lock_);
    if (std::erase_if(entries_, [&](const auto& entry) { return under(entry.second.path); }) > 0) ++revision_;
}

bool AppCatalog::remove(const std::string& id) {
    std::lock_guard guard(lock_);
    if (entries_.erase(id) == 0) return false;
    ++revision_;
    return true;
}

std::optional<AppCatalogEntry> AppCatalog::lookup(const std::string& id) const {
    std::lock_guard guard(lock_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

int64_t AppCatalog::revision() const {
    std::lock_guard guard(lock_);
    return revision_;
}

bool AppCatalog::ready() const {
    std::lock_guard guard(lock_);
    return ready_;
}

}  // namespace velkora
