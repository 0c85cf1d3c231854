#include "app/HostUserName.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace velkora {

std::optional<std::string> hostUserFullName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_gecos)
        return std::nullopt;
    // The information field holds comma-separated parts; the first is the full name.
    std::string name(found->pw_gecos);
    name = name.substr(0, name.find(','));
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace velkora
