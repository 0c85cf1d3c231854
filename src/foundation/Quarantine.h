#pragma once
// Marks a file that arrived from another device as downloaded: a user extended attribute naming this
// program as the agent, which file managers and scanners can read. A file system without user extended
// attributes keeps the file unmarked; the failure is ignored.
#include <filesystem>

namespace velkora {

void markQuarantined(const std::filesystem::path& file);

}  // namespace velkora
