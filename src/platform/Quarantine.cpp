#include "platform/Quarantine.h"

#include <sys/xattr.h>

#include <string_view>

namespace velkora {

namespace {
constexpr std::string_view kAgent = "Velkora";
constexpr const char* kMark = "user.xdg.publisher";
}  // namespace

void markQuarantined(const std::filesystem::path& file) {
    // Never through a link: the mark belongs on the received file itself.
    (void)::lsetxattr(file.c_str(), kMark, kAgent.data(), kAgent.size(), 0);
}

void markQuarantined(int fd) { (void)::fsetxattr(fd, kMark, kAgent.data(), kAgent.size(), 0); }

}  // namespace velkora
