#pragma once
// Where an entry's Icon is found when no icon theme has it: the "pixmaps" folders, the last place the icon
// theme lookup tries. Plain file checks: any thread.
#include <optional>
#include <string>
#include <vector>

namespace velkora {

// The picture file of the icon `icon` names in "<folder>/pixmaps" of each of `dataFolders` in order, then
// in /usr/share/pixmaps: the name as it is when it ends in ".png", ".svg" or ".xpm", else the name with
// each of those endings. None when no such file is there, or `icon` is empty, a path or names a folder
// above.
std::optional<std::string> pixmapsIconFile(const std::string& icon, const std::vector<std::string>& dataFolders);

}  // namespace velkora
