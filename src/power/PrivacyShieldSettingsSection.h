#pragma once
// The privacy shield's section of the sender's settings: which kinds of session it covers, how soon a
// removed shield covers again, and turning a kind off. Turning off needs a confirmation given with this
// computer's own input; while the covers are up it also needs the owner's password at this computer, and
// a kind turned off then stays covered until the owner is confirmed. Main actor.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/InputOrigin.h"

namespace velkora {

class PrivacyShield;
class UserDefaults;

class PrivacyShieldSettingsSection {
public:
    // The choices of "Cover Again After", in minutes.
    static constexpr std::array<int, 4> kRelockChoices{1, 5, 15, 30};

    PrivacyShieldSettingsSection(UserDefaults& defaults, PrivacyShield& shield);
    ~PrivacyShieldSettingsSection();

    // The stored settings, as shown (absent keys show their defaults).
    bool remoteOn() const;
    bool localOn() const;
    int relockMinutes() const;
    // This computer has no fingerprint removal of the shield: the row is hidden and the stored choice kept.
    bool hasTouchID() const { return false; }
    // The relock picker works only while some kind of session is covered.
    bool relockEnabled() const { return remoteOn() || localOn(); }
    static std::string relockChoiceText(int minutes);

    // A toggle changed. Turning on applies at once; turning off asks for a confirmation first.
    void setEnabled(bool remote, bool on);
    // The relock picker changed: stored, and applied to the shield at once.
    void setRelockMinutes(int minutes);

    // The kind being turned off while its confirmation is shown: true for remote.
    const std::optional<bool>& confirmingOff() const { return confirmingOff_; }
    std::string confirmationTitle() const;
    std::string confirmationMessage() const;
    // "Turn Off" in the confirmation, clicked by input from `origin`; only this computer's own counts.
    void confirmTurnOff(InputOrigin origin);
    void cancelTurnOff();
    // The caption shown after an owner check started here failed; empty otherwise.
    std::string failureCaption() const;

    // Runs after every change of what the section shows.
    std::function<void()> onChange;

private:
    void changed();

    UserDefaults& defaults_;
    PrivacyShield& shield_;
    std::optional<bool> confirmingOff_;
    bool authFailed_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velkora
