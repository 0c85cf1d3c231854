#pragma once
// The program's shell state as the sender side keeps it (main actor): how the program presents itself,
// which role it plays with that role's effects, Start at Login, and the settings window. The role's
// effects on sessions and on this computer's announcement go back to the owner.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/AppPresentation.h"
#include "shell/AppRoleState.h"
#include "shell/LoginItem.h"

namespace velkora {

class ApplicationHost;
class ReceiverController;
class UserDefaults;

// What the shell state asks of its owner.
class AppShellStateOwner {
public:
    // Announces a change before it is stored.
    virtual void willChange() = 0;
    // The role effects that reach the sender side.
    virtual void endSenderSessions() = 0;
    virtual void withdrawSenderAdvertisement() = 0;
    virtual void advertiseSender() = 0;
    virtual void resumeSender() = 0;

protected:
    ~AppShellStateOwner() = default;
};

class AppShellState {
public:
    struct Services {
        // Shows the news of this version when they have not been seen.
        std::function<void(bool fromLaunch)> presentWhatsNewIfPending;
        // The identifiers of the applications that run now.
        std::function<std::vector<std::optional<std::string>>()> runningApplicationIDs;
        // The program's start-at-login entry; without one Start at Login is unavailable.
        std::shared_ptr<LoginItemService> loginItem;
    };

    AppShellState(AppShellStateOwner& owner, UserDefaults& defaults, ApplicationHost& host, ReceiverController& receiver,
                  Services services);
    AppShellState(const AppShellState&) = delete;
    AppShellState& operator=(const AppShellState&) = delete;

    // Reads the start-at-login entry's status.
    void start();

    AppPresentation presentation() const { return presentation_; }
    void setPresentation(AppPresentation presentation);
    bool displayWindowVisible() const { return displayWindowVisible_; }

    const AppRoleState& roleState() const { return roleState_; }
    bool receiverModeEnabled() const { return receiverModeEnabled_; }
    void setReceiverModeEnabled(bool enabled);
    void applyRoleEffects(const std::vector<AppRoleState::Effect>& effects);

    bool startAtLoginEnabled() const { return startAtLoginEnabled_; }
    const std::optional<std::string>& startAtLoginStatusMessage() const { return startAtLoginStatusMessage_; }
    void setStartAtLogin(bool enabled);

    void openSettingsWindow(bool withWhatsNew);

private:
    void startReceiver();

    AppShellStateOwner& owner_;
    UserDefaults& defaults_;
    ApplicationHost& host_;
    ReceiverController& receiver_;
    Services services_;
    AppPresentation presentation_;
    bool displayWindowVisible_ = false;
    AppRoleState roleState_;
    bool receiverModeEnabled_ = false;
    bool startAtLoginEnabled_ = false;
    std::optional<std::string> startAtLoginStatusMessage_;
    std::shared_ptr<AppShellState*> self_;
};

}  // namespace velkora
