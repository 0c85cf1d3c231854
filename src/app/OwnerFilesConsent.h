#pragma once
// Where the program's sessions ask about this computer's files: the device's stored policy or what the
// owner allowed for the session answers at once, any other question waits for the owner in the
// "Files Request" panel. Main actor only.
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "files/FilesConsentPrompt.h"
#include "foundation/Log.h"

namespace velkora {

class OwnerFilesConsent final : public FilesConsentOwner, private FilesConsentPrompt::Host {
public:
    explicit OwnerFilesConsent(UserDefaults& defaults) : prompt_(*this, defaults) {}

    // Shows the prompt's question on show, or hides the panel when none is left.
    std::function<void(FilesConsentPrompt&)> showPanel;
    // Whether a device controls this computer's input; none: counted as controlled (no Always answers).
    std::function<bool()> inputControlActive;

    void requestFilesConsent(FilesConsentRequest request) override { prompt_.requestFilesConsent(std::move(request)); }
    void withdrawSession(const std::string& sessionID) { prompt_.withdrawSession(sessionID); }
    void keepSessions(const std::set<std::string>& sessionIDs) { prompt_.keepSessions(sessionIDs); }
    void revokeSessionGrant(const std::string& sessionID) { prompt_.revokeSessionGrant(sessionID); }
    bool holdsSessionGrant(const std::string& sessionID) const { return prompt_.holdsSessionGrant(sessionID); }

private:
    bool isInputControlActive() const override { return !inputControlActive || inputControlActive(); }
    void filesRequestChanged() override {
        if (showPanel) showPanel(prompt_);
    }
    void log(std::string_view line) override { velkora::log(std::string(line)); }

    FilesConsentPrompt prompt_;
};

}  // namespace velkora
