#pragma once
// The index of the applications installed on this computer: one entry per desktop-file ID (its name for
// the user's language and the file it was read from), published from whole scans. A revision counts the
// publications that changed something (the first always does), so a device can learn that its list is
// still the same. Requests that come before the first publication wait for it and are answered in the
// order they came. Safe from any thread; answers run on the thread that publishes, or at once on the
// caller's.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkora {

struct AppCatalogEntry {
    std::string id;    // the desktop-file ID without ".desktop": "org.example.Viewer"
    std::string name;  // for the user's language
    std::string path;  // the desktop file
    std::string icon;  // the entry's Icon: a theme's icon name or a file; empty when it names none
    bool fileManager = false;  // the desktop opens folders with it by default
    bool operator==(const AppCatalogEntry&) const = default;
};

class AppCatalog {
public:
    using Fetched = std::function<void(const std::vector<AppCatalogEntry>& sorted, int64_t revision)>;

    // `startIndexing` is asked for the first scan when a request finds the index not ready (again for
    // every such request; it starts its work once).
    explicit AppCatalog(std::function<void()> startIndexing = {});

    // The entries sorted by name (case and accents aside, then by ID), the file manager first, and the
    // revision; at once when the index is ready, else once it is.
    void fetchEntries(Fetched done);
    // One scan's entries in the order of their folders (the first holding an ID wins; an entry with an
    // empty ID or this program's own is left out) becomes the index.
    void publishScan(const std::vector<AppCatalogEntry>& scan);
    // Drops the entries whose file lies under one of `goneMounts`, mount points that went away.
    void dropEntriesUnder(const std::set<std::string>& goneMounts);
    // Removes one entry; the revision moves only when there was one, and the answer says whether there was.
    bool remove(const std::string& id);
    std::optional<AppCatalogEntry> lookup(const std::string& id) const;
    int64_t revision() const;
    bool ready() const;

    // This program's own desktop-file ID, never listed.
    static constexpr const char* kOwnID = "org.velkora.Velkora";

private:
    std::vector<AppCatalogEntry> sortedLocked() const;
    void publishLocked(std::map<std::string, AppCatalogEntry> entries, std::vector<Fetched>& served,
                       std::vector<AppCatalogEntry>& sorted);

    std::function<void()> startIndexing_;
    mutable std::mutex lock_;
    std::map<std::string, AppCatalogEntry> entries_;
    int64_t revision_ = 0;
    bool ready_ = false;
    std::vector<Fetched> waiters_;
};

}  // namespace velkora
