#include "workspace/engine/windows/WindowFrameMemory.h"

#include "workspace/engine/windows/HostWindowLookup.h"

namespace velkora {

void WindowFrameMemoryStore::remember(const WindowFrameMemoryKey& key, WindowFrameMemoryEntry entry) {
    entries[key] = std::move(entry);
    while (entries.size() > kCapacity) entries.erase(*oldestEntry());
}

std::optional<WindowFrameMemoryKey> WindowFrameMemoryStore::oldestEntry() const {
    std::optional<WindowFrameMemoryKey> oldest;
    double at = 0;
    for (const auto& [key, entry] : entries)
        if (!oldest || entry.at < at) {
            oldest = key;
            at = entry.at;
        }
    return oldest;
}

void WindowFrameMemoryStore::prune(const std::set<WindowFrameMemoryKey>& live,
                                   const std::map<WindowFrameMemoryKey, WorkspaceRect>& current, double now, double grace) {
    if (live.empty()) return;
    std::erase_if(entries, [&](const auto& item) {
        const auto& [key, entry] = item;
        if (!live.contains(key)) return true;
        const auto frame = current.find(key);
        return frame != current.end() && now > entry.at + grace && !framesMatch(frame->second, entry.after);
    });
}

std::shared_ptr<WindowFrameMemory> WindowFrameMemory::shared() {
    static const auto memory = std::make_shared<WindowFrameMemory>();
    return memory;
}

std::optional<WindowFrameMemoryEntry> WindowFrameMemory::entry(const WindowFrameMemoryKey& key) const {
    std::lock_guard guard(lock_);
    const auto found = store_.entries.find(key);
    if (found == store_.entries.end()) return std::nullopt;
    return found->second;
}

bool WindowFrameMemory::holds(const WindowFrameMemoryKey& key) const {
    std::lock_guard guard(lock_);
    return store_.entries.contains(key);
}

bool WindowFrameMemory::empty() const {
    std::lock_guard guard(lock_);
    return store_.entries.empty();
}

void WindowFrameMemory::remember(const WindowFrameMemoryKey& key, WindowFrameMemoryEntry entry) {
    std::lock_guard guard(lock_);
    store_.remember(key, std::move(entry));
}

void WindowFrameMemory::forget(const WindowFrameMemoryKey& key) {
    std::lock_guard guard(lock_);
    store_.entries.erase(key);
}

void WindowFrameMemory::prune(const std::set<WindowFrameMemoryKey>& live,
                              const std::map<WindowFrameMemoryKey, WorkspaceRect>& current, double now, double grace) {
    std::lock_guard guard(lock_);
    store_.prune(live, current, now, grace);
}

size_t WindowFrameMemory::size() const {
    std::lock_guard guard(lock_);
    return store_.entries.size();
}

}  // namespace velkora
