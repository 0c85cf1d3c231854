/*
 * Decides from the bundle information and a fixed set of identifiers whether a separate receiver
 * application is involved; the current preferences and the set are each built on first use and
 * kept.
 */
#include "shell/RolePreferences.h"

#include "foundation/BundleInfo.h"

namespace velkora {

RolePreferences RolePreferences::fromBundle(const BundleInfo& bundle) {
    auto value = bundle.string("VelkoraReceiverRoleTrust");
    // A missing value or another spelling, such as "Separate", gives false.
    return RolePreferences{value && *value == "separate"};
}

const RolePreferences& RolePreferences::current() {
    static const RolePreferences preferences = fromBundle(BundleInfo::main());
    return preferences;
}

const std::set<std::string>& standaloneReceiverBundleIDs() {
    static const std::set<std::string> ids{"com.dorvanix.velkora.mac.receiver", "com.dorvanix.velkora.mac.receiver.debug"};
    return ids;
}

bool containsStandaloneReceiverApp(const std::vector<std::optional<std::string>>& identifiers) {
    const auto& known = standaloneReceiverBundleIDs();
    // Absent identifiers are skipped, and an empty list gives false.
    return std::any_of(identifiers.begin(), identifiers.end(),
                       [&](const std::optional<std::string>& id) { return id && known.count(*id) > 0; });
}

}  // namespace velkora
