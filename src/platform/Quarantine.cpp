#include "platform/Quarantine.h"

#include <sys/xattr.h>

#include <string_view>

namespace velkora {

void markQuarantined(const std::filesystem::path& file) {
    constexpr std::string_view kAgent = "Velkora";
    // Never through a link: the mark belongs on the received file itself.
    (void)::lsetxattr(file.c_str(), "user.xdg.publisher", kAgent.data(), kAgent.size(), 0);
}

}  // namespace velkora
