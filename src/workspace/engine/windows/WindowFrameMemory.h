#pragma once
// What a fill of a window remembers so that a restore can undo it: per window and owner, the frame before
// the first fill of a series, where the last fill left it, its monitor, its title and when. At most 64
// entries (the oldest goes first); entries go when their window is gone, or was moved away from where the
// fill left it. One memory lives as long as the program; every read and change takes its lock.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

struct WindowFrameMemoryKey {
    uint32_t windowID = 0;
    int32_t pid = 0;
    auto operator<=>(const WindowFrameMemoryKey&) const = default;
};

struct WindowFrameMemoryEntry {
    WorkspaceRect before;  // what a restore goes back to
    WorkspaceRect after;   // where the last fill left the window
    uint32_t displayID = 0;
    std::string title;
    double at = 0;  // uptime in seconds when stored
    bool operator==(const WindowFrameMemoryEntry&) const = default;
};

struct WindowFrameMemoryStore {
    static constexpr size_t kCapacity = 64;
    std::map<WindowFrameMemoryKey, WindowFrameMemoryEntry> entries;

    // Stores `entry` under `key` (replacing an older one), then drops the oldest while over capacity.
    void remember(const WindowFrameMemoryKey& key, WindowFrameMemoryEntry entry);
    // The key of the entry with the smallest `at`, the first of equal ones; none when empty.
    std::optional<WindowFrameMemoryKey> oldestEntry() const;
    // Drops the entries whose window is not in `live`, and those whose window has a frame in `current`
    // that no longer matches where the fill left it, once `grace` seconds passed since they were stored.
    // An empty `live` (a listing that failed) keeps everything.
    void prune(const std::set<WindowFrameMemoryKey>& live, const std::map<WindowFrameMemoryKey, WorkspaceRect>& current,
               double now, double grace);
};

class WindowFrameMemory {
public:
    // The program's memory.
    static std::shared_ptr<WindowFrameMemory> shared();

    std::optional<WindowFrameMemoryEntry> entry(const WindowFrameMemoryKey& key) const;
    bool holds(const WindowFrameMemoryKey& key) const;
    bool empty() const;
    void remember(const WindowFrameMemoryKey& key, WindowFrameMemoryEntry entry);
    void forget(const WindowFrameMemoryKey& key);
    void prune(const std::set<WindowFrameMemoryKey>& live, const std::map<WindowFrameMemoryKey, WorkspaceRect>& current,
               double now, double grace);
    size_t size() const;

private:
    mutable std::mutex lock_;
    WindowFrameMemoryStore store_;  // guarded by lock_
};

}  // namespace velkora
