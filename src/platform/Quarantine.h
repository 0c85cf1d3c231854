#pragma once
// Marks a file or folder that arrived from another device: the user extended attribute "user.xdg.publisher"
// naming this program, which file managers show as where an item came from. A file system without user
// extended attributes keeps the item unmarked; the failure is ignored.
#include <filesystem>

namespace velkora {

void markQuarantined(const std::filesystem::path& file);
// The same for the file or folder open at `fd`.
void markQuarantined(int fd);

}  // namespace velkora
