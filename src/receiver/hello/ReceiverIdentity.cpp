/*
 * Settles the receiver's identifier and display name from the user defaults, with generated or
 * system values as fallbacks. An empty stored string counts as absent in both lookups.
 */
#include "receiver/hello/ReceiverIdentity.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

#include "foundation/text/Graphemes.h"
#include "foundation/text/TextTrim.h"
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
    // The buffer is zeroed and its last byte is withheld from `gethostname`, so the name is
    // terminated even if it was cut short.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

std::string receiverAdvertisedName(const UserDefaults& defaults, const std::optional<std::string>& hostName) {
    auto stored = defaults.optionalString("receiverName");
    if (stored && !stored->empty()) return *stored;
    return hostName && !hostName->empty() ? *hostName : kUnnamedComputerName;
}

std::string trimmedReceiverName(const std::string& name, const std::string& fallback) {
    // Cut back to the last whole character within the limit, then trimmed again.
    const std::string_view kept = trimmedView(graphemesWithinBytes(trimmedView(name), kMaxAnnouncedNameBytes));
    return kept.empty() ? fallback : std::string(kept);
}

}  // namespace velkora
