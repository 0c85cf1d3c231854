#pragma once
// For fuzz targets whose code logs or stores files: the process's folders in a new temporary folder,
// removed when the process exits, so a run never touches the user's own.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/Paths.h"

namespace velkora::fuzzing {

inline std::filesystem::path usePrivateFolders(const std::string& name) {
    static std::filesystem::path folder;
    std::string pattern = "/tmp/velkora-" + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    paths::Folders folders;
    folders.home = folder;
    folders.stateHome = folder / "state";
    folders.dataHome = folder / "data";
    folders.configHome = folder / "config";
    folders.runtimeBase = folder / "runtime";
    paths::useFolders(folders);
    return folder;
}

}  // namespace velkora::fuzzing
