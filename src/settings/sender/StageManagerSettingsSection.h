#pragma once
// The "Stage Manager" section of the sender's System page: whether Stage Manager is on, whether the two
// shortcuts that switch it are set up (with their automatic set-up: prepared, signed and handed to the
// shortcuts application, then waited for up to 180 s), the owner's consent to turning it off during Window
// mode (asked for with a question first), what the controller last did, and turning it back on when the
// program left it off. The set-up guide ("How It Works…") is a page pushed over the System page. A desktop
// without Stage Manager has no such section on its System page. It copies the controller's status and reads
// it again on appearing, on every change the controller announces and after its own actions.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "platform/stagemanager/StageManagerSystem.h"
#include "settings/SettingsPage.h"
#include "stagemanager/StageManagerShortcutInstaller.h"
#include "stagemanager/StageManagerStatus.h"

namespace velkora {

class StageManagerController;
class UserDefaults;

class StageManagerSettingsSection {
public:
    struct Parts {
        std::shared_ptr<StageManagerController> controller;
        std::shared_ptr<StageManagerSystem> system;
        UserDefaults* defaults = nullptr;
        Scheduler* main = nullptr;          // the waiting's polls and the shortcuts' later opens
        Executor* background = nullptr;     // the preparation, which blocks while the tool signs
        std::function<double()> now;        // the wall clock, in seconds from 1 January 2001
        std::function<void()> changed;      // the section's rows changed: the page is made again
        std::function<void(const std::string&)> log;
        // Writes and signs the shortcuts of these names for this Dock; the installer's unless set.
        std::function<StageManagerShortcutInstaller::Prepared(const std::vector<std::string>&, const DockSettings&)> prepare;
        // A date as the owner's short time of day.
        StageManagerStatus::TimeText timeText;
    };

    struct SetupPhase {
        enum class Kind { idle, preparing, waiting, failed };
        Kind kind = Kind::idle;
        double until = 0;     // `waiting`
        std::string message;  // `failed`
        bool operator==(const SetupPhase&) const = default;
    };

    static constexpr double kWaitSeconds = 180;
    static constexpr double kPollSeconds = 2;

    explicit StageManagerSettingsSection(Parts parts);
    ~StageManagerSettingsSection();
    StageManagerSettingsSection(const StageManagerSettingsSection&) = delete;
    StageManagerSettingsSection& operator=(const StageManagerSettingsSection&) = delete;

    // Whether the System page has the section: only on a desktop that has Stage Manager.
    bool shown() const;
    SettingsSection section();
    // The question the section asks now, if any.
    std::optional<SettingsAlert> alert();
    // The set-up guide while it is shown, pushed over the System page.
    std::optional<SettingsPage> guidePage();
    // The section came on screen.
    void appear();

    const SetupPhase& setup() const { return setup_; }

private:
    bool bothPresent() const;
    void reload();
    void startSetup();
    void finishPreparing(const StageManagerShortcutInstaller::Prepared& prepared, const std::vector<std::string>& names,
                         const DockSettings& dock);
    void poll();
    void turnOn();
    std::vector<std::string> turnOnChanges() const;
    void refreshThen(std::function<void()> then);
    void dismissGuide();
    void changed() const;
    std::string statusWord() const;

    Parts parts_;
    StageManagerStatus status_;
    bool isOn_ = false;
    bool offDuringWindowMode_ = false;
    bool confirming_ = false;
    bool confirmingTurnOn_ = false;
    bool turningOn_ = false;
    bool showingSetup_ = false;
    SetupPhase setup_;
    // The guide's own copy of the status, read when it opens and after its own requests.
    StageManagerStatus guideStatus_;
    DockSettings guideSettings_;
    bool checking_ = false;
    std::shared_ptr<void> observation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velkora
