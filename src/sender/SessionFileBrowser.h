#pragma once
// The session's side of the device's file browser: makes it once with the closures through which it
// reaches the session, stops it at the session's end and hands it the owner's revocation. The browser's
// messages reach the device only while it is the session's browser and the session is live and
// admitted; its questions go to the owner on the main actor; the policy it reads is the one stored for
// the peer this connection pinned. Lives in the session; runs on the sender queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "sender/RemoteFileBrowser.h"

namespace velkora {

class SenderSession;

class SessionFileBrowser {
public:
    struct Services {
        // Makes the browser; none: the session serves no files (nothing is made).
        RemoteFileBrowserFactory make;
        // Reads a device's stored files policy; none: the browser gets no policy reader.
        FilesPolicyLoader loadPolicy;
    };

    SessionFileBrowser(SenderSession& session, Services services) : session_(session), services_(std::move(services)) {}

    // The session's browser, made on first use; none when none can be made.
    std::shared_ptr<RemoteFileBrowser> ensureFileBrowser();
    const std::shared_ptr<RemoteFileBrowser>& fileBrowser() const { return browser_; }
    // The browser stops (waiting for its own queue) and is forgotten.
    void stop();
    // The owner took the device's file access away.
    void revokeAccess();

    // Set by the owner before the session starts; called on the main actor with the connection generation
    // the browser was made on and the capabilities asked for.
    std::function<void(uint64_t generation, std::optional<std::set<std::string>> capabilities)> onConsentRequest;

private:
    SenderSession& session_;
    Services services_;
    std::shared_ptr<RemoteFileBrowser> browser_;
};

}  // namespace velkora
