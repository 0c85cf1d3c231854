#pragma once
// The user's trash as desktops keep it: "Trash/files" with a ".trashinfo" record beside it in "Trash/info",
// under the data folder for items on its volume; for items on another one, "$topdir/.Trash/UID" when the
// volume's top holds a ".Trash" folder an administrator made for everyone (a real folder, not a link,
// with the sticky bit), else "$topdir/.Trash-UID". The top and the trash folders are reached by
// descriptors upwards from the item's folder, never by its path. Trashed items are kept, never deleted,
// so a replaced or removed item can still be brought back.
#include <string>

namespace velkora {

struct TrashOutcome {
    int error = 0;            // an errno value; 0 when the item went to the trash
    std::string trashedPath;  // where it lies now
};
// Moves the item `name` (not followed) in the folder open at `folder` into the trash of its volume, under
// a free name there: the one under `dataHome` ("$XDG_DATA_HOME") when both share a volume, otherwise the one at the top of the item's volume. Its
// record names `path` as where it came from. The item is taken by its name in that folder, never by
// `path`.
TrashOutcome moveToTrash(int folder, const std::string& name, const std::string& path, const std::string& dataHome);

// Moves a trashed item back as `name` into the folder open at `folder` without replacing anything there
// and drops its record; an errno value, 0 when it is back.
int restoreFromTrash(const std::string& trashedPath, int folder, const std::string& name);

}  // namespace velkora
