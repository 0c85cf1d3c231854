#pragma once
// The device's view of this computer's files during a session. The browser works on a queue of its own;
// the session reaches it only through this interface and hears from it only through the closures it sets
// when it makes the browser.
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>

#include "wire/FilesWire.h"

namespace velkora {

// The files policy the owner keeps for one device; its contents belong to the file service.
struct FilesDevicePolicy;

class RemoteFileBrowser {
public:
    virtual ~RemoteFileBrowser() = default;

    // Set by the session when it makes the browser. `askConsent` asks the owner for the capabilities
    // named (their wire names; none: the browser's usual set); `livePolicy` reads the device's stored
    // policy now (none when nothing is stored).
    std::function<void(const nlohmann::ordered_json& message)> sendMessage;
    std::function<void(std::optional<std::set<std::string>> capabilities)> askConsent;
    std::function<std::shared_ptr<const FilesDevicePolicy>()> livePolicy;

    // One "filesRequest" from the device, with whether the session may drive this computer's input now.
    // Taken whole and moved to the browser's queue: a request is never copied.
    virtual void handleRequest(nlohmann::json request, bool mayOpen) = 0;
    // The owner's answer to browsing (none: declined) and to added capabilities (none: declined).
    virtual void applyConsentDecision(std::optional<FilesGrant> grant) = 0;
    virtual void answerAccessRequest(std::optional<FilesCapabilities> capabilities) = 0;
    // Runs the stop on the browser's own queue and returns once it ran there: consent, searches,
    // previews, thumbnails and transfers end.
    virtual void stop() = 0;
    // The owner took the device's file access away; handled on the browser's queue.
    virtual void revokeAccess() = 0;
};

using RemoteFileBrowserFactory = std::function<std::shared_ptr<RemoteFileBrowser>()>;
// The stored files policy of the device `peerID`; none when nothing is stored for it.
using FilesPolicyLoader = std::function<std::shared_ptr<const FilesDevicePolicy>(const std::string& peerID)>;

}  // namespace velkora
