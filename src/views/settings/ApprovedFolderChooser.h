#pragma once
// The owner's chooser of folders that connected devices may browse: folders only, several at once, with
// the toolkit's own dialog so that it looks and behaves the same on every desktop. Runs modally.
#include <optional>
#include <string>
#include <vector>

namespace velkora {

// The chosen folders' paths; none when the chooser was cancelled.
std::optional<std::vector<std::string>> chooseApprovedFolders();

}  // namespace velkora
