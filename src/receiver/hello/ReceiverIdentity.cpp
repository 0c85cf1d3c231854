#include "receiver/hello/ReceiverIdentity.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

#include "foundation/Graphemes.h"
#include "pairing/identity/DeviceIdentity.h"

namespace velkora {

std::string receiverInstallID(UserDefaults& defaults) {
    auto stored = defaults.optionalString("installID");
    if (stored && !stored->empty()) return *stored;
    std::string id = newInstallationID();
    defaults.setString("installID", id);
    return id;
}

std::optional<std::string> localHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

std::string receiverAdvertisedName(const UserDefaults& defaults, const std::optional<std::string>& hostName) {
    auto stored = defaults.optionalString("receiverName");
    if (stored && !stored->empty()) return *stored;
    return hostName && !hostName->empty() ? *hostName : "Linux computer";
}

std::string trimmedReceiverName(const std::string& name, const std::string& fallback) {
    const char* space = " \t\n\r\v\f";
    const auto first = name.find_first_not_of(space);
    if (first == std::string::npos) return fallback;
    std::string trimmed = name.substr(first, name.find_last_not_of(space) - first + 1);
    if (trimmed.size() <= kMaxAnnouncedNameBytes) return trimmed;
    // Back to the start of the character the limit falls in.
    const std::vector<size_t> starts = graphemeStarts(trimmed);
    trimmed.resize(*std::prev(std::upper_bound(starts.begin(), starts.end(), kMaxAnnouncedNameBytes)));
    const auto last = trimmed.find_last_not_of(space);
    return last == std::string::npos ? fallback : trimmed.substr(0, last + 1);
}

}  // namespace velkora
