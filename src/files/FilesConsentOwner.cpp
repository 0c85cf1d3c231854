#include "files/FilesConsentOwner.h"

#include <algorithm>

#include "files/FilesDevicePolicy.h"

namespace velkora {

bool answerFromPolicy(const FilesDevicePolicy& policy, const FilesConsentRequest& request,
                      const FilesCapabilities& sessionCapabilities) {
    if (request.capabilities) {
        const auto& wanted = *request.capabilities;
        const bool held = std::includes(policy.capabilities.begin(), policy.capabilities.end(), wanted.begin(),
                                        wanted.end());
        if (policy.access == FilesAccess::always && held) {
            if (request.answer) request.answer(wanted);
            return true;
        }
        if (policy.access != FilesAccess::block) return false;
        if (request.answer) request.answer(std::nullopt);
        return true;
    }
    if (policy.access == FilesAccess::always) {
        FilesCapabilities capabilities = policy.capabilities;
        capabilities.insert(sessionCapabilities.begin(), sessionCapabilities.end());
        if (request.decide)
            request.decide(FilesGrant{FilesGrant::Duration::always, policy.scope, std::move(capabilities), policy.showHidden});
        return true;
    }
    if (policy.access != FilesAccess::block) return false;
    if (request.decide) request.decide(std::nullopt);
    return true;
}

void StoredPolicyFilesConsent::requestFilesConsent(FilesConsentRequest request) {
    answerFromPolicy(request.peerID.empty() ? FilesDevicePolicy::defaultPolicy()
                                            : FilesDevicePolicy::load(defaults_, request.peerID),
                     request);
}

}  // namespace velkora
