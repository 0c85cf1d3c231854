#pragma once
// The details of one item a device asks about: its name and kind, whether it may be written or is locked
// (immutable), its times, permission bits and owner, and its size; for a folder the total size and
// count of everything below it, counted until a deadline. Pure functions of the file system; any thread.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velkora {

struct ItemInfo {
    nlohmann::ordered_json record;  // the "info" object, without a folder's totals
    bool isFolder = false;
};
// The details of the item open at `fd` (read-only, or O_PATH when it cannot be read: then it is never
// "locked") shown under `name`; none when it cannot be looked at.
std::optional<ItemInfo> readItemInfo(int fd, const std::string& name);

struct FolderTotals {
    int64_t size = 0;
    int64_t items = 0;
    bool complete = true;  // false when `pastDeadline` stopped the count
};
// Counts every item below the folder open at `folderFd`, hidden ones included, without following links;
// `pastDeadline` is asked every 512 items.
FolderTotals measureFolder(int folderFd, const std::function<bool()>& pastDeadline);

}  // namespace velkora
