#pragma once
// A device's questions for this computer's files, on the owner's side. The device's stored policy or what
// the owner allowed for its session answers at once; any other question waits, one session's question at
// a time, for the owner's "Files Request" panel. The owner's answer becomes a grant here: an Always answer
// is stored as the device's policy, unless it would widen a policy while a device controls this computer;
// then the session alone is allowed. A session's later question replaces its waiting one: with the same
// capabilities only the newer asker is answered; with others the new question is shown afresh.
// Main actor only.
#include <cstdint>
#include <deque>
#include <map>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "files/FilesConsentOwner.h"
#include "files/FilesDevicePolicy.h"

namespace velkora {

class FilesConsentPrompt final : public FilesConsentOwner {
public:
    class Host {
    public:
        virtual ~Host() = default;
        // Whether a device controls this computer's input now.
        virtual bool isInputControlActive() const = 0;
        // The question on show changed: another one, or none left.
        virtual void filesRequestChanged() = 0;
        virtual void log(std::string_view line) = 0;
    };

    // The question the owner is shown.
    struct Shown {
        uint64_t id = 0;
        std::string name;
        std::optional<FilesCapabilities> capabilities;  // none: browsing at all
        bool alwaysAllowed = false;                     // whether the answers that allow for good may be given
        std::string peerID;                             // the asking device's pinned identity; empty without one
    };

    FilesConsentPrompt(Host& host, UserDefaults& defaults) : host_(host), defaults_(defaults) {}

    void requestFilesConsent(FilesConsentRequest request) override;

    std::optional<Shown> shown() const;
    // The owner's answer to the question `id`; nothing when it is no longer the one shown.
    void decide(uint64_t id, FilesConsentDecision decision);
    // The session's waiting questions go, unanswered (its device no longer asks).
    void withdrawSession(const std::string& sessionID);
    // Sessions outside `sessionIDs` are gone: their questions go unanswered, their session grants with them.
    void keepSessions(const std::set<std::string>& sessionIDs);
    // The owner took back what the session was allowed for itself: its next question is asked again.
    // A question of it on show stays.
    void revokeSessionGrant(const std::string& sessionID) { sessionGrants_.erase(sessionID); }
    // Whether the owner allowed the session anything of the files for itself.
    bool holdsSessionGrant(const std::string& sessionID) const { return sessionGrants_.contains(sessionID); }

private:
    struct Waiting {
        uint64_t id = 0;
        FilesConsentRequest request;
        bool alwaysAllowed = false;
    };
    // What the owner allowed for one session only.
    struct SessionGrant {
        std::optional<int64_t> epoch;  // "remoteFilesEpoch" when browsing was allowed
        FilesCapabilities capabilities;
    };

    bool answeredAtOnce(FilesConsentRequest& request);
    void withdrawWhere(const std::function<bool(const std::string& sessionID)>& gone, std::string_view why);
    void resolveBrowsing(const FilesConsentRequest& request, FilesConsentDecision decision);
    void resolveCapabilities(const FilesConsentRequest& request, FilesConsentDecision decision);
    void grantSession(const FilesConsentRequest& request);
    int64_t epoch() const;

    Host& host_;
    UserDefaults& defaults_;
    std::deque<Waiting> waiting_;  // the first is on show
    std::map<std::string, SessionGrant> sessionGrants_;
    uint64_t nextID_ = 1;
};

// The panel's headline: what `name` asks to do, the known capabilities named in their order.
std::string filesConsentHeadline(const std::string& name, const std::optional<FilesCapabilities>& capabilities);
std::string_view filesCapabilityPhrase(FilesCapability capability);

}  // namespace velkora
