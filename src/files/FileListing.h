#pragma once
// The entries of one folder, and the walk of a search, as a device sees them: only what the rules and the
// grant let it reach, described as the items themselves (a link as the link). Folders are opened below a
// descriptor of their root (openat2) and read with readdir and statx; a listing keeps at most 2,000
// entries whatever the folder holds.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "files/FilePathRules.h"

namespace velkora {

// Entries in the order a file manager shows them: folders first, then names by the user's locale,
// ignoring case and comparing runs of digits by value. Not thread-safe: one per queue.
class FinderOrder {
public:
    FinderOrder();
    ~FinderOrder();
    FinderOrder(const FinderOrder&) = delete;
    FinderOrder& operator=(const FinderOrder&) = delete;
    bool precedes(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) const;
    void sort(std::vector<nlohmann::ordered_json>& entries) const;

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

// The entry record of the item `name` in `folder` (a path as listed, not resolved; open at `folderFd`,
// which its details are read below); none when the rules or the grant hide it. With `base`, the record
// carries "in": the folders from `base` down to the item's.
std::optional<nlohmann::ordered_json> fileEntry(const FileRules& rules, int folderFd, const std::string& folder,
                                                const std::string& name, bool showHidden,
                                                const std::optional<std::string>& base = std::nullopt);

inline constexpr size_t kMostListedEntries = 2000;

struct FolderListing {
    std::vector<nlohmann::ordered_json> entries;  // sorted
    bool truncated = false;                       // the folder held more than 2,000 items
};

// "notFound" or "permission" when the folder cannot be listed.
std::variant<FolderListing, std::string_view> listFolder(const FileRules& rules, const std::string& root,
                                                         const std::vector<std::string>& components,
                                                         bool showHidden, const FinderOrder& order);

// The query a search may run with: trimmed of white space, 1 to 100 characters as a reader counts them.
std::optional<std::string> searchQuery(const std::string& text);

struct SearchWalk {
    std::string folder;  // the resolved folder to walk
    std::string base;    // the root, links resolved
    std::string query;
    bool showHidden = false;
    // Asked every 256 items: true when a newer search or the end of the service makes this one stale.
    std::function<bool()> isStale;
    std::chrono::milliseconds timeLimit{2500};
};

struct SearchMatches {
    std::vector<std::string> paths;  // as walked, at most 200
    bool complete = true;
    bool stale = false;
};

inline constexpr size_t kMostSearchMatches = 200;
inline constexpr size_t kMostSearchVisits = 40000;

SearchMatches walkSearch(const FileRules& rules, const SearchWalk& walk);

}  // namespace velkora
