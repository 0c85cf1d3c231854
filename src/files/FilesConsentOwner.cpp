#include "files/FilesConsentOwner.h"

#include <algorithm>

#include "files/FilesDevicePolicy.h"

namespace velkora {

void StoredPolicyFilesConsent::requestFilesConsent(FilesConsentRequest request) {
    const FilesDevicePolicy policy = request.peerID.empty() ? FilesDevicePolicy::defaultPolicy()
                                                            : FilesDevicePolicy::load(defaults_, request.peerID);
    if (request.capabilities) {
        const auto& wanted = *request.capabilities;
        const bool held = std::includes(policy.capabilities.begin(), policy.capabilities.end(), wanted.begin(),
                                        wanted.end());
        if (policy.access == FilesAccess::always && held && request.answer) request.answer(wanted);
        else if (policy.access == FilesAccess::block && request.answer) request.answer(std::nullopt);
        return;
    }
    if (!request.decide) return;
    if (policy.access == FilesAccess::always)
        request.decide(FilesGrant{FilesGrant::Duration::always, policy.scope, policy.capabilities, policy.showHidden});
    else if (policy.access == FilesAccess::block)
        request.decide(std::nullopt);
}

}  // namespace velkora
