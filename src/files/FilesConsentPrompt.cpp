#include "files/FilesConsentPrompt.h"

#include <algorithm>
#include <array>

#include "foundation/UserDefaults.h"

namespace velkora {
namespace {

constexpr const char* kFilesEpochKey = "remoteFilesEpoch";

const FilesCapabilities kBrowsingCapabilities{FilesCapability::browse, FilesCapability::download};

}  // namespace

std::string_view filesCapabilityPhrase(FilesCapability capability) {
    static constexpr std::array<std::string_view, 5> kPhrases{
        "browse files", "save copies of files", "add files and folders", "rename, move and copy files",
        "move files to the Trash"};
    const size_t at = size_t(capability);
    return at < kPhrases.size() ? kPhrases[at] : std::string_view();
}

std::string filesConsentHeadline(const std::string& name, const std::optional<FilesCapabilities>& capabilities) {
    if (!capabilities) return name + " wants to browse your files";
    std::string headline = name + " wants to ";
    bool first = true;
    for (FilesCapability capability : *capabilities) {  // a set keeps them in capability order
        const std::string_view phrase = filesCapabilityPhrase(capability);
        if (phrase.empty()) continue;
        if (!first) headline += ", ";
        headline += phrase;
        first = false;
    }
    return headline;
}

int64_t FilesConsentPrompt::epoch() const { return defaults_.integer(kFilesEpochKey, 0); }

void FilesConsentPrompt::requestFilesConsent(FilesConsentRequest request) {
    if (answeredAtOnce(request)) return;
    const bool alwaysAllowed = !request.peerID.empty() && !host_.isInputControlActive();
    auto same = std::find_if(waiting_.begin(), waiting_.end(),
                             [&](const Waiting& w) { return w.request.sessionID == request.sessionID; });
    if (same != waiting_.end() && same->request.capabilities == request.capabilities) {
        // The same question again: the shown one stays, and only the newer asker gets the answer.
        same->request = std::move(request);
        return;
    }
    if (same != waiting_.end()) {
        // A different question replaces the session's waiting one and is shown afresh.
        *same = Waiting{nextID_++, std::move(request), alwaysAllowed};
        if (same == waiting_.begin()) host_.filesRequestChanged();
        return;
    }
    waiting_.push_back(Waiting{nextID_++, std::move(request), alwaysAllowed});
    if (waiting_.size() == 1) host_.filesRequestChanged();
}

bool FilesConsentPrompt::answeredAtOnce(FilesConsentRequest& request) {
    // A device without an identity has no stored policy: it is asked as every device is by default.
    const FilesDevicePolicy policy = request.peerID.empty() ? FilesDevicePolicy::defaultPolicy()
                                                            : FilesDevicePolicy::load(defaults_, request.peerID);
    auto grant = sessionGrants_.find(request.sessionID);
    const FilesCapabilities sessionCapabilities =
        grant == sessionGrants_.end() ? FilesCapabilities{} : grant->second.capabilities;
    if (answerFromPolicy(policy, request, sessionCapabilities)) return true;
    // Browsing the owner allowed for this session holds until "remoteFilesEpoch" is raised.
    if (request.capabilities || grant == sessionGrants_.end() || grant->second.epoch != epoch()) return false;
    FilesCapabilities capabilities = kBrowsingCapabilities;
    capabilities.insert(sessionCapabilities.begin(), sessionCapabilities.end());
    if (request.decide)
        request.decide(FilesGrant{FilesGrant::Duration::session, FilesScope::selectedFolders, std::move(capabilities), false});
    return true;
}

std::optional<FilesConsentPrompt::Shown> FilesConsentPrompt::shown() const {
    if (waiting_.empty()) return std::nullopt;
    const Waiting& first = waiting_.front();
    return Shown{first.id, first.request.name, first.request.capabilities, first.alwaysAllowed, first.request.peerID};
}

void FilesConsentPrompt::decide(uint64_t id, FilesConsentDecision decision) {
    if (waiting_.empty() || waiting_.front().id != id) {
        host_.log("files: the owner answered a question no longer shown; dropped");
        return;
    }
    const FilesConsentRequest request = std::move(waiting_.front().request);
    waiting_.pop_front();
    host_.filesRequestChanged();
    if (request.capabilities) resolveCapabilities(request, decision);
    else resolveBrowsing(request, decision);
}

void FilesConsentPrompt::withdrawSession(const std::string& sessionID) {
    withdrawWhere([&](const std::string& id) { return id == sessionID; }, "its input authority was reset");
}

void FilesConsentPrompt::keepSessions(const std::set<std::string>& sessionIDs) {
    auto gone = [&](const std::string& id) { return !sessionIDs.contains(id); };
    std::erase_if(sessionGrants_, [&](const auto& entry) { return gone(entry.first); });
    withdrawWhere(gone, "its session ended");
}

void FilesConsentPrompt::withdrawWhere(const std::function<bool(const std::string& sessionID)>& gone, std::string_view why) {
    const bool shownGoes = !waiting_.empty() && gone(waiting_.front().request.sessionID);
    const size_t withdrawn = std::erase_if(waiting_, [&](const Waiting& w) { return gone(w.request.sessionID); });
    if (withdrawn > 0) host_.log("files: " + std::to_string(withdrawn) + " question(s) withdrawn unanswered: " + std::string(why));
    if (shownGoes) host_.filesRequestChanged();
}

void FilesConsentPrompt::resolveBrowsing(const FilesConsentRequest& request, FilesConsentDecision decision) {
    if (decision == FilesConsentDecision::deny) {
        if (request.decide) request.decide(std::nullopt);
        return;
    }
    if (decision == FilesConsentDecision::session) return grantSession(request);
    if (!request.peerID.empty()) {
        const FilesDevicePolicy stored = FilesDevicePolicy::load(defaults_, request.peerID);
        const FilesDevicePolicy proposed =
            FilesDevicePolicy::fromDecision(decision, stored.capabilities, stored.showHidden).value();
        if (!host_.isInputControlActive() || !FilesDevicePolicy::isWidenedBy(stored, proposed)) {
            FilesDevicePolicy::store(defaults_, request.peerID, proposed);
            if (request.decide)
                request.decide(FilesGrant{FilesGrant::Duration::always, proposed.scope, proposed.capabilities,
                                          proposed.showHidden});
            return;
        }
    }
    host_.log("files: Always Allow not stored (a device controls this computer or no identity); allowed for this session");
    grantSession(request);
}

void FilesConsentPrompt::grantSession(const FilesConsentRequest& request) {
    sessionGrants_[request.sessionID].epoch = epoch();
    if (request.decide)
        request.decide(FilesGrant{FilesGrant::Duration::session, FilesScope::selectedFolders, kBrowsingCapabilities, false});
}

void FilesConsentPrompt::resolveCapabilities(const FilesConsentRequest& request, FilesConsentDecision decision) {
    if (decision == FilesConsentDecision::deny) {
        if (request.answer) request.answer(std::nullopt);
        return;
    }
    const FilesCapabilities& wanted = *request.capabilities;
    if (decision != FilesConsentDecision::session && !request.peerID.empty()) {
        // The stored scope and hidden items stay, whichever Always answer was given.
        const FilesDevicePolicy stored = FilesDevicePolicy::load(defaults_, request.peerID);
        FilesDevicePolicy proposed = stored;
        proposed.access = FilesAccess::always;
        proposed.capabilities.insert(wanted.begin(), wanted.end());
        if (host_.isInputControlActive() && FilesDevicePolicy::isWidenedBy(stored, proposed))
            host_.log("files: Always Allow not stored (a device controls this computer); allowed for this session");
        else
            FilesDevicePolicy::store(defaults_, request.peerID, proposed);
    }
    sessionGrants_[request.sessionID].capabilities.insert(wanted.begin(), wanted.end());
    if (request.answer) request.answer(wanted);
}

}  // namespace velkora
