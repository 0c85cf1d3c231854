#include "foundation/Quarantine.h"

#include <sys/xattr.h>

#include <string_view>

namespace velkora {

void markQuarantined(const std::filesystem::path& file) {
    constexpr std::string_view kValue = "agent=Velkora;type=otherDownload";
    // Never through a link: the mark belongs on the received file itself.
    (void)::lsetxattr(file.c_str(), "user.velkora.quarantine", kValue.data(), kValue.size(), 0);
}

}  // namespace velkora
