#pragma once
// Where a session's file browser asks this computer's owner: to let the device browse at all, or to add
// capabilities to its grant. The answer comes back through the request's closures, at most once each.
// On the main actor.
#include <functional>
#include <optional>
#include <string>

#include "wire/FilesWire.h"

namespace velkora {

class UserDefaults;

struct FilesConsentRequest {
    std::string peerID;                              // the device's pinned identity; empty without one
    std::optional<FilesCapabilities> capabilities;   // none: browsing at all
    std::function<void(std::optional<FilesGrant>)> decide;           // to browsing (none: declined)
    std::function<void(std::optional<FilesCapabilities>)> answer;    // to capabilities (none: declined)
    std::string sessionID;                           // the asking session
    std::string name;                                // the device's name, as the owner knows it
};

struct FilesDevicePolicy;

// Answers `request` when `policy` decides it ("always" with every capability asked for, or "block");
// false when the owner must be asked. An "always" grant to browse adds `sessionCapabilities`.
bool answerFromPolicy(const FilesDevicePolicy& policy, const FilesConsentRequest& request,
                      const FilesCapabilities& sessionCapabilities = {});

class FilesConsentOwner {
public:
    virtual ~FilesConsentOwner() = default;
    virtual void requestFilesConsent(FilesConsentRequest request) = 0;
};

// The owner's standing answers, from the device's stored files policy: "always" grants (with the policy's
// scope, capabilities and hidden items, or the capabilities asked for when the policy holds them all),
// "block" declines. A question the policy does not answer waits, unanswered, for the owner's panel.
class StoredPolicyFilesConsent final : public FilesConsentOwner {
public:
    explicit StoredPolicyFilesConsent(const UserDefaults& defaults) : defaults_(defaults) {}
    void requestFilesConsent(FilesConsentRequest request) override;

private:
    const UserDefaults& defaults_;
};

}  // namespace velkora
