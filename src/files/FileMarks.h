#pragma once
// The mark of an item that arrived from a device: the user extended attribute "user.xdg.publisher" naming
// this program, which file managers show as where a file came from.
#include <string>

namespace velkora {

// Marks the file or folder at `path` (a link itself is never marked); a failure is ignored.
void markFromDevice(const std::string& path);

}  // namespace velkora
