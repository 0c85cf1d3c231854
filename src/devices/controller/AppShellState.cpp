#include "devices/controller/AppShellState.h"

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "receiver/role/ReceiverController.h"
#include "shell/ApplicationHost.h"
#include "shell/RolePreferences.h"

namespace velkora {

namespace {
constexpr const char* kOtherReceiverMessage =
    "Velkora Receiver is already using this computer as a display. Quit it, and this computer becomes a display here by itself.";
}

AppShellState::AppShellState(AppShellStateOwner& owner, UserDefaults& defaults, ApplicationHost& host, ReceiverController& receiver,
                             Services services)
    : owner_(owner),
      defaults_(defaults),
      host_(host),
      receiver_(receiver),
      services_(std::move(services)),
      presentation_(resolveStoredPresentation(defaults)),
      roleState_(AppRoleState::load(defaults)),
      receiverModeEnabled_(roleState_.receiverEnabled),
      self_(std::make_shared<AppShellState*>(this)) {}

void AppShellState::start() {
    int loginStatus = services_.loginItem ? services_.loginItem->status() : loginItemStatus::notFound;
    startAtLoginEnabled_ = loginStatus == loginItemStatus::enabled;
    startAtLoginStatusMessage_ = startAtLoginStatusNote(loginStatus);
}

void AppShellState::setPresentation(AppPresentation presentation) {
    if (presentation == presentation_) return;
    owner_.willChange();
    presentation_ = presentation;
    defaults_.setString("presentation", std::string(rawValue(presentation)));
    host_.setActivationPolicy(activationPolicyFor(presentation, displayWindowVisible_));
    host_.updateMenuBarPresence(presentation);
    if (!showsMenuBarIcon(presentation)) openSettingsWindow(true);
}

void AppShellState::setReceiverModeEnabled(bool enabled) {
    if (enabled != receiverModeEnabled_) owner_.willChange();
    auto effects = roleState_.setReceiverEnabled(enabled, defaults_);
    receiverModeEnabled_ = roleState_.receiverEnabled;
    applyRoleEffects(effects);
}

void AppShellState::applyRoleEffects(const std::vector<AppRoleState::Effect>& effects) {
    using Effect = AppRoleState::Effect;
    for (Effect effect : effects) {
        switch (effect) {
            case Effect::endSenderSessions: owner_.endSenderSessions(); break;
            case Effect::withdrawSenderAdvertisement: owner_.withdrawSenderAdvertisement(); break;
            case Effect::startReceiver: startReceiver(); break;
            case Effect::stopReceiver:
                receiver_.coexistenceNotice.reset();
                receiver_.stop(nullptr);
                log("roleDebug: receiver stopped");
                break;
            case Effect::advertiseSender: owner_.advertiseSender(); break;
            case Effect::resumeSender: owner_.resumeSender(); break;
        }
    }
}

void AppShellState::startReceiver() {
    std::weak_ptr<AppShellState*> weak = self_;
    receiver_.onVideoWindowVisibilityChanged = [weak](bool visible) {
        auto self = weak.lock();
        if (!self) return;
        AppShellState& shell = **self;
        shell.displayWindowVisible_ = visible;
        shell.host_.setActivationPolicy(activationPolicyFor(shell.presentation_, visible));
    };
    receiver_.onNeedsAttention = [weak] {
        if (auto self = weak.lock()) (**self).openSettingsWindow(false);
    };
    receiver_.otherReceiverMessage = kOtherReceiverMessage;
    if (services_.runningApplicationIDs) {
        auto running = services_.runningApplicationIDs;
        receiver_.otherReceiverRunning = [running] { return containsStandaloneReceiverApp(running()); };
    }
    receiver_.start();
    log("roleDebug: receiver started");
}

void AppShellState::setStartAtLogin(bool enabled) {
    if (enabled == startAtLoginEnabled_) return;
    owner_.willChange();
    startAtLoginEnabled_ = enabled;
    if (!services_.loginItem) {
        startAtLoginStatusMessage_ = startAtLoginStatusNote(loginItemStatus::notFound);
        startAtLoginEnabled_ = false;
        return;
    }
    Status result = registerLoginItem(*services_.loginItem, enabled);
    int status = services_.loginItem->status();
    if (result) {
        startAtLoginStatusMessage_ = startAtLoginStatusNote(status);
        return;
    }
    // Set back without running this reaction again, so the failure text stays until the next change.
    startAtLoginStatusMessage_ = "Couldn't update Start at Login: " + result.error().message;
    startAtLoginEnabled_ = status == loginItemStatus::enabled;
}

void AppShellState::openSettingsWindow(bool withWhatsNew) {
    host_.showSettingsWindow();
    host_.activateIgnoringOtherApps();
    if (withWhatsNew && services_.presentWhatsNewIfPending) services_.presentWhatsNewIfPending(false);
}

}  // namespace velkora
