#pragma once
// The user's trash as desktops keep it: "Trash/files" with a ".trashinfo" record beside it in "Trash/info",
// under the data folder for items on its volume and in "$topdir/.Trash-UID" for items on another one.
// Trashed items are kept, never deleted, so a replaced or removed item can still be brought back.
#include <string>

namespace velkora {

// Moves the item at `path` into the trash under `dataHome` ("$XDG_DATA_HOME"), giving it a free name
// there; false when it could not be moved (it stays where it was), e.g. when it lives on another volume.
bool moveToHomeTrash(const std::string& path, const std::string& dataHome);

struct TrashOutcome {
    int error = 0;            // an errno value; 0 when the item went to the trash
    std::string trashedPath;  // where it lies now
};
// Moves the item `name` (not followed) in the folder open at `folder`, whose path is `path`, into the
// trash of its volume: the one under `dataHome` when both share a volume, otherwise ".Trash-UID" at the
// top of the item's volume. The item is taken by its name in that folder, never by `path`.
TrashOutcome moveToTrash(int folder, const std::string& name, const std::string& path, const std::string& dataHome);

// Moves a trashed item back to `original` without replacing anything there and drops its record; an errno
// value, 0 when it is back.
int restoreFromTrash(const std::string& trashedPath, const std::string& original);

}  // namespace velkora
