#pragma once
// The user's trash folder under the data folder ("Trash/files" with a ".trashinfo" record beside it in
// "Trash/info"), where an item an upload replaces is kept instead of being lost.
#include <string>

namespace velkora {

// Moves the item at `path` into the trash under `dataHome` ("$XDG_DATA_HOME"), giving it a free name
// there; false when it could not be moved (it stays where it was), e.g. when it lives on another volume.
bool moveToHomeTrash(const std::string& path, const std::string& dataHome);

}  // namespace velkora
