#include "files/FileMarks.h"

#include <sys/xattr.h>

#include <string_view>

namespace velkora {

void markFromDevice(const std::string& path) {
    constexpr std::string_view kAgent = "Velkora";
    ::lsetxattr(path.c_str(), "user.xdg.publisher", kAgent.data(), kAgent.size(), 0);
}

}  // namespace velkora
