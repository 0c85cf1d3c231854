#pragma once
// The session's side of the device's file browser: makes it once, stops it at the session's end and hands
// it the owner's revocation. The browser's messages reach the device only while it is the session's
// browser and the session is live and admitted; its questions go to the owner on the main actor; the
// policy it reads is the one stored for the peer this connection pinned. Lives in the session; runs on
// the sender queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>

#include "foundation/Executor.h"
#include "sender/files/RemoteFileBrowser.h"

namespace velkora {

class SessionFileBrowser {
public:
    // What the file browser asks of its session, on the sender queue.
    class Host {
    public:
        virtual ~Host() = default;
        virtual uint64_t activeConnectionGeneration() const = 0;
        virtual bool isSessionAdmitted() const = 0;
        virtual void sendControlMessage(const nlohmann::ordered_json& message) = 0;
        // The peer ID of the key the connection pinned; empty when there is no transport or no pinned key.
        virtual std::string pinnedPeerID() const = 0;
    };

    // This component while its session lives, the session kept alive while the result is held; empty once
    // the session is gone. Any thread.
    using Reach = std::function<std::shared_ptr<SessionFileBrowser>()>;

    struct Services {
        // Makes the browser; none: the session serves no files (nothing is made).
        RemoteFileBrowserFactory make;
        // Reads a device's stored files policy; none: the browser gets no policy reader.
        FilesPolicyLoader loadPolicy;
    };

    SessionFileBrowser(Host& host, std::shared_ptr<Scheduler> queue, Reach reach, Services services)
        : host_(host), queue_(std::move(queue)), reach_(std::move(reach)), services_(std::move(services)) {}

    // The session's browser, made on first use; none when none can be made.
    std::shared_ptr<RemoteFileBrowser> ensureFileBrowser();
    const std::shared_ptr<RemoteFileBrowser>& fileBrowser() const { return browser_; }
    // The browser stops (waiting for its own queue) and is forgotten.
    void stop();
    // The owner took the device's file access away.
    void revokeAccess();
    // A new connection is live: the owner let go of the questions asked on the last one, so those still
    // unanswered are asked again on this one.
    void connectionChanged();
    // The owner's answers to the browser's questions asked on connection `generation`: dropped when that
    // connection is no longer the live one or no browser runs.
    void applyConsentDecision(uint64_t generation, std::optional<FilesGrant> grant);
    void answerAccessRequest(uint64_t generation, std::optional<FilesCapabilities> capabilities);

    // Set by the owner before the session starts; called on the main actor with the connection generation
    // live when the question was asked and the capabilities asked for.
    std::function<void(uint64_t generation, std::optional<std::set<std::string>> capabilities)> onConsentRequest;

private:
    // Asks the owner on the live connection.
    void ask(std::optional<std::set<std::string>> capabilities);

    Host& host_;
    std::shared_ptr<Scheduler> queue_;
    Reach reach_;
    Services services_;
    std::shared_ptr<RemoteFileBrowser> browser_;
    // The questions the owner has not answered yet: browsing, and added capabilities (the last asked).
    bool pendingBrowsing_ = false;
    std::optional<std::set<std::string>> pendingCapabilities_;
};

}  // namespace velkora
