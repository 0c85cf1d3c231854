// Any text as the user folders file (user-dirs.dirs, the user's to write) and as a mount table: the user
// folders are the standard ones, none of them the home itself or ending in a slash, and every mount point
// comes from a line of its own.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/RemoteFileRoots.h"
#include "foundation/MountInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string home = "/home/user";
    const auto standard = velkora::parseUserFolders("", home);
    for (const auto& [id, path] : velkora::parseUserFolders(text, home)) {
        if (!standard.contains(id) || path.empty() || path == home) std::abort();
        if (path.size() > 1 && path.back() == '/') std::abort();
    }
    const auto lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
    if (velkora::parseMountPoints(text).size() > lines) std::abort();
    return 0;
}
