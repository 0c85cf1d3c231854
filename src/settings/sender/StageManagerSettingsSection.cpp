/*
 * Builds the Stage Manager rows, alert and guide page afresh from member state each time they are
 * asked for, so handlers change a flag or phase and then call changed() to have the page made
 * again. Fresh data comes in through refreshThen(), which asks the controller for news, and
 * reload(), which copies its status; the controller's observer also leads to reload(). Automatic
 * set-up moves setup_ from idle to preparing, then through a background job back to the main
 * thread in finishPreparing(), and on to waiting, where poll() repeats until both shortcuts are
 * present or the time runs out. Callbacks that may outlive the section hold a weak pointer to
 * alive_ and do nothing once it has expired.
 */
#include "settings/sender/StageManagerSettingsSection.h"

#include <algorithm>

#include "foundation/UserDefaults.h"
#include "stagemanager/StageManagerController.h"
#include "stagemanager/StageManagerReaders.h"

namespace velkora {

namespace installer = StageManagerShortcutInstaller;
using SetupKind = StageManagerSettingsSection::SetupPhase::Kind;
using ShortcutState = StageManagerStatus::Shortcuts;
namespace smKeys = stagemanager_keys;

namespace {

SettingsRow caption(std::string text) { return SettingsRow{.kind = SettingsRow::Kind::caption, .title = std::move(text)}; }

SettingsRow button(std::string title, std::function<void()> press, bool enabled = true) {
    SettingsRow row{.kind = SettingsRow::Kind::button, .title = std::move(title), .enabled = enabled};
    row.press = std::move(press);
    return row;
}

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// Puts the separator only before the second and later names: {"A", "B"} with " and " gives “A” and
// “B”, a single name gets no separator, and an empty list gives an empty string.
std::string joinedQuoted(const std::vector<std::string>& names, const std::string& separator) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : separator) + quoted(name);
    return out;
}

// Messages for the failed phase, one for each way the set-up can stop: preparing, signing,
// opening, and waiting past the deadline.
const char* kPrepareFailed = "Velkora couldn't prepare the shortcuts. Try again, or make them yourself (How It Works\u2026).";
const char* kSignFailed = "The shortcuts couldn't be signed (it needs an internet connection). Try again in a moment.";
const char* kOpenFailed = "Shortcuts didn't open. Try again, or make them yourself (How It Works\u2026).";
const char* kNotAdded = "Not added yet. Click Set Up Automatically to show them again.";

}  // namespace

StageManagerSettingsSection::StageManagerSettingsSection(Parts parts) : parts_(std::move(parts)) {
    status_ = parts_.controller->status();
    isOn_ = readStageManagerOn(*parts_.system);
    offDuringWindowMode_ = parts_.defaults->boolean(smKeys::kOffDuringWindowMode, false);
    std::weak_ptr<bool> alive = alive_;
    // The observer can be called when the section is gone, so it tests the weak pointer before it
    // touches any member.
    observation_ = parts_.controller->observe([this, alive] {
        if (!alive.expired()) reload();
    });
    if (!parts_.prepare) {
        // Captures the shared system pointer rather than this, because startSetup() copies the
        // function into a job on the background executor, which may still be running after the
        // section is destroyed.
        parts_.prepare = [system = parts_.system](const std::vector<std::string>& names, const DockSettings& dock) {
            return installer::prepare(names, dock, installer::folder(),
                                      [system](const std::vector<std::string>& arguments) {
                                          return installer::runShortcutsTool(*system, arguments);
                                      },
                                      [](const std::string&) {});
        };
    }
}

StageManagerSettingsSection::~StageManagerSettingsSection() { *alive_ = false; }

void StageManagerSettingsSection::changed() const {
    if (parts_.changed) parts_.changed();
}

// Looks at names only. It is also true for shortcuts that are outdated or made for other Dock
// settings, so it is a weaker condition than ShortcutState::ready.
bool StageManagerSettingsSection::bothPresent() const {
    return status_.present.count(installer::kOffName) && status_.present.count(installer::kOnName);
}

// Runs the continuation only if the section still exists when the refresh answers, which is why
// callers can pass lambdas that capture plain this. An empty continuation is allowed and skipped.
void StageManagerSettingsSection::refreshThen(std::function<void()> then) {
    std::weak_ptr<bool> alive = alive_;
    parts_.controller->refresh([alive, then = std::move(then)] {
        if (!alive.expired() && then) then();
    });
}

void StageManagerSettingsSection::appear() {
    if (!parts_.controller->present()) return;
    // Reads the state directly so that isOn_ is current before the refresh answers; reload() then
    // replaces it with the controller's cached value.
    isOn_ = readStageManagerOn(*parts_.system);
    refreshThen([this] { reload(); });
}

void StageManagerSettingsSection::reload() {
    status_ = parts_.controller->status();
    isOn_ = parts_.controller->cachedIsOn();
    // Failed is included so that shortcuts added after the wait has timed out still clear the
    // error message. Preparing is left out: startSetup() calls reload() in that phase and decides
    // the outcome itself, and clearing the folder then could remove files the background job is
    // writing.
    if (bothPresent() && (setup_.kind == SetupKind::waiting || setup_.kind == SetupKind::failed)) {
        setup_ = {};
        installer::removeFiles(installer::folder());
        // Indexed by the numeric value of the shortcuts state, so the order and number of these
        // names must follow that enum.
        const char* names[] = {"unknown", "missing", "ready", "outdated", "settingsChanged"};
        if (parts_.log) parts_.log(std::string("stage manager setup: both shortcuts are in Shortcuts (") + names[int(status_.shortcuts)] + ")");
    }
    changed();
}

// A running set-up takes precedence over what the last status says about the shortcuts. A failed
// set-up does not: the word then comes from the status, and the reason appears in a caption of its
// own.
std::string StageManagerSettingsSection::statusWord() const {
    if (setup_.kind == SetupKind::waiting) return "Waiting for you in Shortcuts";
    if (setup_.kind == SetupKind::preparing) return "Preparing\u2026";
    switch (status_.shortcuts) {
        case ShortcutState::ready: return "Ready";
        case ShortcutState::outdated:
        case ShortcutState::settingsChanged: return "Needs setting up again";
        case ShortcutState::missing: {
            const auto missing = installer::missing(status_.present);
            // With one shortcut absent the owner sees which one; with both absent the general
            // wording is used.
            if (missing.size() == 1) return quoted(missing[0]) + " missing";
            return "Not set up";
        }
        case ShortcutState::unknown: break;
    }
    return "Not set up";
}

bool StageManagerSettingsSection::shown() const { return parts_.controller->present(); }

SettingsSection StageManagerSettingsSection::section() {
    SettingsSection section{.header = "Stage Manager"};
    section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = "Stage Manager", .value = isOn_ ? "On" : "Off"});
    section.footer =
        "Stage Manager pauses windows in its side strip, so a device sees their last picture until they're on this "
        "computer's stage. Windows on the current stage always stream. A device with control can show one here, or, "
        "once set up, turn Stage Manager off for Window mode after you confirm there.";
    section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = "Switching from Velkora", .value = statusWord()});
    if (status_.shortcuts == ShortcutState::ready) {
        section.rows.push_back(button("Open in Shortcuts", [this] {
            installer::view(parts_.system, *parts_.background, installer::kOffName);
        }));
    } else {
        // Preparing and waiting both disable the button, so a second set-up can't be started from
        // here while one is under way. A failed phase enables it again for another try.
        const bool busy = setup_.kind == SetupKind::preparing || setup_.kind == SetupKind::waiting;
        section.rows.push_back(button(busy ? "Setting Up\u2026" : "Set Up Automatically", [this] { startSetup(); }, !busy));
    }
    section.rows.push_back(button("How It Works\u2026", [this] {
        showingSetup_ = true;
        // The guide gets its own copies as it opens. Later reloads of status_ don't alter its
        // text; only its own buttons read the status again.
        guideStatus_ = parts_.controller->status();
        guideSettings_ = parts_.controller->dockSettings();
        changed();
    }));
    if (setup_.kind == SetupKind::waiting)
        section.rows.push_back(caption("Shortcuts is asking you to add " + joinedQuoted(installer::missing(status_.present), " and ") +
                                       ". Click Add Shortcut there; Velkora notices when it's done."));
    if (setup_.kind == SetupKind::failed) section.rows.push_back(caption(setup_.message));
    // Hidden while waiting, so the owner isn't told to delete shortcuts at the same time as being
    // asked to add them.
    if (status_.setupNeedsRemoval && setup_.kind != SetupKind::waiting) {
        std::vector<std::string> present(status_.present.begin(), status_.present.end());
        section.rows.push_back(caption("To set them up again, first delete " + joinedQuoted(present, " and ") +
                                       " in Shortcuts (Velkora never deletes shortcuts), then click Set Up Automatically."));
        section.rows.push_back(button("Open Shortcuts", [this] { parts_.system->openShortcutsApp(); }));
    }
    if (!status_.copies.empty())
        section.rows.push_back(caption("Shortcuts also has " + joinedQuoted(status_.copies, ", ") +
                                       ". Velkora uses only the exact names; you can delete the copies in Shortcuts."));
    // Shown on only if the stored choice is on and both shortcuts exist. If one is deleted, the
    // row turns off and is disabled, but the stored choice stays and shows again once both are
    // back.
    SettingsRow toggle{.kind = SettingsRow::Kind::toggle, .title = "Turn Off During Window Mode",
                       .on = offDuringWindowMode_ && bothPresent(), .enabled = bothPresent()};
    toggle.toggled = [this](bool on) {
        if (on) {
            confirming_ = true;  // nothing is stored until the owner confirms
        } else {
            // Turning off needs no question and is stored at once, unlike turning on, which goes
            // through alert().
            offDuringWindowMode_ = false;
            parts_.defaults->setBool(smKeys::kOffDuringWindowMode, false);
        }
        changed();
    };
    section.rows.push_back(std::move(toggle));
    // Without a formatter, times are rendered as empty text, so the function handed on can always
    // be called.
    const auto time = parts_.timeText ? parts_.timeText : [](double) { return std::string(); };
    for (auto& line : StageManagerStatus::lines(status_, parts_.now(), time)) section.rows.push_back(caption(std::move(line)));
    // Offered only when Stage Manager is owed back on, is off now, and nothing else is about to
    // act: no device is in Window mode and no restore time is set. Both shortcuts must exist,
    // since switching goes through them.
    if (status_.owed && !isOn_ && status_.windowModes == 0 && !status_.restoreAt && bothPresent())
        section.rows.push_back(button(turningOn_ ? "Turning On\u2026" : "Turn Stage Manager On", [this] {
            // Worked out at the moment of the press. If running the shortcuts would also change
            // Dock settings, the owner is asked first through alert(); otherwise the switch starts
            // directly.
            if (!turnOnChanges().empty()) {
                confirmingTurnOn_ = true;
                return changed();
            }
            turnOn();
        }, !turningOn_));
    return section;
}

// Phrases for the Dock settings that running the shortcuts would alter. Empty when the shortcuts
// are ready or the live Dock isn't known, and then no question is asked. When the settings stored
// in the shortcuts are unknown, both are taken as on, so they are compared with DockSettings{true,
// true}.
std::vector<std::string> StageManagerSettingsSection::turnOnChanges() const {
    if (status_.shortcuts == ShortcutState::ready || !status_.liveDock) return {};
    return DockSettings::changes(*status_.liveDock, status_.shortcutDock.value_or(DockSettings{true, true}));
}

void StageManagerSettingsSection::turnOn() {
    turningOn_ = true;
    changed();
    std::weak_ptr<bool> alive = alive_;
    // The result isn't used: the flag is cleared either way, and reload() shows what really
    // happened. If Stage Manager is still off and owed, the button comes back enabled.
    parts_.controller->turnOnNow([this, alive](bool) {
        if (alive.expired()) return;
        turningOn_ = false;
        reload();
    });
}

// Derived from two flags, with the Window mode question first if both are set. Every button clears
// its flag before anything else, otherwise the same question would be returned again when the page
// is next made.
std::optional<SettingsAlert> StageManagerSettingsSection::alert() {
    using Role = SettingsAlert::Button::Role;
    if (confirming_) {
        SettingsAlert alert{"Turn off Stage Manager while a device uses Window mode?",
                            "Velkora turns it back on about 25 seconds after the last device leaves Window mode. Your own "
                            "Stage Manager automations in Shortcuts run each time it switches.",
                            {}};
        alert.buttons.push_back({"Turn Off During Window Mode", Role::plain, [this] {
                                     confirming_ = false;
                                     offDuringWindowMode_ = true;
                                     parts_.defaults->setBool(smKeys::kOffDuringWindowMode, true);
                                     changed();
                                 }});
        alert.buttons.push_back({"Cancel", Role::cancel, [this] {
                                     confirming_ = false;
                                     changed();
                                 }});
        return alert;
    }
    if (confirmingTurnOn_) {
        std::string phrases;
        // Joins the phrases into one sentence, with " and " before each one after the first.
        for (const auto& phrase : turnOnChanges()) phrases += (phrases.empty() ? "" : " and ") + phrase;
        SettingsAlert alert{"Turn Stage Manager on with these shortcuts?",
                            "Running them also " + phrases +
                                ". To avoid that, set them up again first, or turn Stage Manager on from your desktop's own settings.",
                            {}};
        alert.buttons.push_back({"Turn On", Role::plain, [this] {
                                     confirmingTurnOn_ = false;
                                     turnOn();
                                 }});
        alert.buttons.push_back({"Cancel", Role::cancel, [this] {
                                     confirmingTurnOn_ = false;
                                     changed();
                                 }});
        return alert;
    }
    return std::nullopt;
}

// Refreshes before preparing, so the names to make come from the current list of shortcuts and not
// from an old copy. With only one missing, only that one is prepared.
void StageManagerSettingsSection::startSetup() {
    setup_ = {SetupKind::preparing};
    changed();
    refreshThen([this] {
        reload();
        // Nothing to prepare, or the owner must delete the old shortcuts first. The phase returns
        // to idle, and in the second case section() explains what to delete.
        if (status_.shortcuts == ShortcutState::ready || status_.setupNeedsRemoval) {
            setup_ = {};
            return changed();
        }
        const auto names = installer::missing(status_.present);
        const DockSettings dock = parts_.controller->dockSettings();
        std::weak_ptr<bool> alive = alive_;
        // Preparation blocks, so it runs in the background and its result is posted back to the
        // main thread. The job carries this but doesn't use it; alive is tested only on the main
        // thread, before finishPreparing() is called.
        parts_.background->post([this, alive, names, dock, prepare = parts_.prepare, main = parts_.main] {
            auto prepared = std::make_shared<installer::Prepared>(prepare(names, dock));
            main->post([this, alive, prepared, names, dock] {
                if (!alive.expired()) finishPreparing(*prepared, names, dock);
            });
        });
    });
}

void StageManagerSettingsSection::finishPreparing(const installer::Prepared& prepared, const std::vector<std::string>& names,
                                                  const DockSettings& dock) {
    if (prepared.error) {
        // Only a signing error gets the message about the internet connection; every other error
        // gets the general one. The zero is the deadline, which has no meaning in the failed
        // phase.
        setup_ = {SetupKind::failed, 0, prepared.error->kind == installer::InstallError::Kind::sign ? kSignFailed : kPrepareFailed};
        return changed();
    }
    // Recorded before the files are opened, so the controller already knows the names and Dock
    // settings when the owner can first add a shortcut. These are the very values used for
    // preparing, not a new reading that might differ.
    parts_.controller->recordPendingSetup(names, dock);
    if (!installer::open(parts_.system, *parts_.main, prepared.signedFiles, parts_.log)) {
        setup_ = {SetupKind::failed, 0, kOpenFailed};
        return changed();
    }
    // The deadline is fixed once and not extended by polls: with now() at 1000, waiting ends at
    // the first poll at or after 1180.
    setup_ = {SetupKind::waiting, parts_.now() + kWaitSeconds};
    changed();
    poll();
}

void StageManagerSettingsSection::poll() {
    // Ends the chain of polls when something else has already left the waiting phase, such as a
    // reload() from the observer that found both shortcuts.
    if (setup_.kind != SetupKind::waiting) return;
    if (setup_.until <= parts_.now()) {
        setup_ = {SetupKind::failed, 0, kNotAdded};
        return changed();
    }
    std::weak_ptr<bool> alive = alive_;
    // Each round schedules one timer, and the next is scheduled only after the refresh has
    // answered. Rounds therefore never overlap within a chain, and the real interval is two
    // seconds plus the time of the refresh.
    parts_.main->schedule(fromSeconds(kPollSeconds), [this, alive] {
        if (alive.expired()) return;
        refreshThen([this] {
            reload();
            if (bothPresent()) setup_ = {};
            else poll();
        });
    });
}

// Calls changed() before the refresh so that the guide closes at once; the rows beneath are
// brought up to date when the refresh answers.
void StageManagerSettingsSection::dismissGuide() {
    showingSetup_ = false;
    isOn_ = readStageManagerOn(*parts_.system);
    changed();
    refreshThen([this] { reload(); });
}

std::optional<SettingsPage> StageManagerSettingsSection::guidePage() {
    if (!showingSetup_ || !parts_.controller->present()) return std::nullopt;
    SettingsPage page{"Let Velkora Switch Stage Manager", {}};
    page.backTitle = "System";
    page.back = [this] { dismissGuide(); };
    const auto onOff = [](bool on) { return on ? "on" : "off"; };
    SettingsSection how;
    how.rows.push_back(caption(
        "Stage Manager can be switched only through Shortcuts. Set Up Automatically prepares these two shortcuts and "
        "opens them in Shortcuts, which asks you to Add Shortcut for each; nothing is added without that click. "
        "Velkora runs them only when you allow it. To make them yourself instead:"));
    how.rows.push_back(caption(std::string("1. In Shortcuts, choose File \u25B8 New Shortcut and name it ") + quoted(installer::kOffName) + "."));
    // Fills in the Dock values captured when the guide opened: with the Dock shown and recent apps
    // hidden it reads “Show Dock on and Show Recent Apps off”.
    how.rows.push_back(caption(std::string("2. Add the action \u201CSet Stage Manager\u201D and set it to Off. In its options, turn Show Dock ") +
                               onOff(guideSettings_.showDock) + " and Show Recent Apps " + onOff(guideSettings_.showRecentApps) +
                               ", as this computer has them now, so it leaves them alone."));
    how.rows.push_back(caption(std::string("3. Make a second shortcut named ") + quoted(installer::kOnName) +
                               " the same way, with \u201CSet Stage Manager\u201D set to On."));
    how.rows.push_back(caption(
        "The names must match exactly. Velkora never turns Stage Manager off without your confirmation, and turns it back "
        "on about 25 seconds after the last device leaves Window mode. Your own Stage Manager automations in Shortcuts run "
        "each time Velkora switches it. If you change your Dock settings later, set the shortcuts up again."));
    page.sections.push_back(std::move(how));

    // Uses the guide's copy and not bothPresent(), so the label and the buttons below agree with
    // each other. There are three outcomes: ready, both names found but not ready, and not found,
    // which also covers having just one of the two.
    const bool both = guideStatus_.present.count(installer::kOffName) && guideStatus_.present.count(installer::kOnName);
    const bool ready = guideStatus_.shortcuts == ShortcutState::ready;
    SettingsSection found;
    SettingsRow label{.kind = SettingsRow::Kind::value,
                      .title = ready ? "Both shortcuts found" : both ? "Found, but not made for your Dock settings" : "Not found yet"};
    label.dot = ready ? SettingsRow::Dot::green : SettingsRow::Dot::dimmed;
    found.rows.push_back(std::move(label));
    std::weak_ptr<bool> alive = alive_;
    // Lets the owner vouch for shortcuts made by hand, so it appears only when both names exist
    // and the status isn't ready yet. The status is read again once the controller has taken the
    // confirmation, which updates the label.
    if (both && !ready)
        found.rows.push_back(button("I Made Them as Shown", [this, alive] {
            parts_.controller->confirmManualSetup([this, alive] {
                if (alive.expired()) return;
                guideStatus_ = parts_.controller->status();
                changed();
            });
        }));
    found.rows.push_back(button("Open Shortcuts", [this] { parts_.system->openShortcutsApp(); }));
    // The flag disables the button and changes its title until the refresh answers. The status is
    // copied before the flag is cleared and the page made again, so the new result and the enabled
    // button appear together.
    found.rows.push_back(button(checking_ ? "Checking\u2026" : "Check Again", [this] {
        checking_ = true;
        changed();
        refreshThen([this] {
            guideStatus_ = parts_.controller->status();
            checking_ = false;
            changed();
        });
    }, !checking_));
    found.rows.push_back(button("Done", [this] { dismissGuide(); }));
    page.sections.push_back(std::move(found));
    return page;
}

}  // namespace velkora
