#pragma once
// The privacy shield: while a device works this computer, black covers hide its monitors from whoever sits
// in front of it (captures leave the covers out, so the device still sees everything). Someone at this
// computer removes them with the reveal button and the owner's password; they come back after the relock
// time without this computer's own input, and when a device connects. A shield that was up when its
// device left stays up until the owner unlocks here. Also locks the screen at quit. Main actor.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/InputOrigin.h"
#include "power/PrivacyShieldCaptureExclusions.h"
#include "platform/displays/MonitorListing.h"
#include "platform/session/OwnerAuthenticating.h"
#include "power/PrivacyShieldPolicy.h"

namespace velkora {

class UserDefaults;

namespace platform {
class ScreenLocker;
}

class PrivacyShield {
public:
    // `openLocker` makes the screen locker on first use (the lock is only needed at quit); `main` is the
    // main actor, where completions run.
    using LockerFactory = std::function<std::unique_ptr<platform::ScreenLocker>()>;
    PrivacyShield(Scheduler& main, LockerFactory openLocker);
    ~PrivacyShield();

    // What the shield puts on this computer's screens and how it hears of its own user's input.
    // Implemented by the shield's windows; every call on the main actor.
    class Host {
    public:
        virtual ~Host() = default;
        // The ids of the shield's windows: the reveal panel's, the notice panel's, then each cover's in
        // the order they were made.
        virtual std::vector<uint32_t> windowIDs() = 0;
        virtual size_t coverCount() = 0;
        // Makes one more cover, hidden.
        virtual void addCover() = 0;
        // Shows cover `index` over `pixels` (in the server's screen), on top of every other window, with
        // its message at `step` in `look`, placed at once.
        virtual void showCover(size_t index, PixelRect pixels, int64_t step, PrivacyShieldPolicy::CoverLook look) = 0;
        virtual void hideCover(size_t index) = 0;
        // Moves and fades the message of every shown cover to `step` and `look`, animated.
        virtual void restyleCovers(int64_t step, PrivacyShieldPolicy::CoverLook look) = 0;
        // True while the owner check runs: the authentication agent's dialog may stand above the covers.
        // False puts the covers back on top.
        virtual void letAuthenticationAbove(bool above) = 0;
        // The reveal button under the message of the cover over `screen` at `step`; `animated` moves a
        // button already shown there.
        virtual void showRevealButton(PixelRect screen, int64_t step, double alpha, bool animated) = 0;
        virtual void hideRevealButton() = 0;
        // The on/off notice at the top of `screen`; `on` says whether the session just welcomed is covered.
        virtual void showNotice(bool on, PixelRect screen) = 0;
        virtual void hideNotice() = 0;
        // Starts reporting this computer's own keyboard and pointer input (never injected input) to the
        // shield's `physicalInput`; false when it cannot be watched. `stop` ends it.
        virtual bool watchPhysicalInput() = 0;
        virtual void stopWatchingPhysicalInput() = 0;
    };

    struct CoverParts {
        Host* host = nullptr;
        UserDefaults* defaults = nullptr;
        // This computer's monitors, and which of them are the program's own virtual displays (never covered).
        std::shared_ptr<MonitorListing> monitors;
        std::function<std::set<uint32_t>()> virtualDisplays;
        // Asks the owner for their password at this computer.
        std::shared_ptr<OwnerAuthenticating> authenticator;
        // What the shield's times (last input, relock, message fading) are measured on: uptime, so that
        // the time the computer sleeps does not count. None: the main actor's clock.
        const Clock* uptime = nullptr;
        // A file kept while the covers are up, in the login session's runtime folder. One found at attach
        // says the last run ended under the covers without the screen locked (it was killed): the covers
        // go up again at once, held until the owner unlocks here. Empty: none kept.
        std::filesystem::path coverRecord;
        // Stands guard over the covers from the moment they go up: should this program die under them,
        // the screens stay covered and the session locks. Dropping what it gives lifts the guard. None:
        // no guard.
        std::function<std::shared_ptr<void>()> standGuard;
    };
    // The covers' parts; makes the first covers and publishes the windows' ids. Once, before any device.
    void attach(CoverParts parts);
    // Runs at the start of every owner check (the sessions release the input they hold).
    void setBeforeOwnerCheck(std::function<void()> before) { beforeOwnerCheck_ = std::move(before); }

    // A sender session welcomed device `peerID`; `remote` for a routed (not local) connection.
    void handleDeviceConnected(const std::string& peerID, bool remote);
    // The device sessions changed; `livePeers` are the devices of the sessions that exist now.
    void handleDeviceGone(const std::set<std::string>& livePeers);
    // Re-evaluates everything (the settings section calls it after a change).
    void update();
    // The monitors changed.
    void screensChanged() { cover(); }
    // Input from this computer's own keyboard or pointer.
    void physicalInput();
    // The reveal button was clicked, by input from `origin`.
    void revealClicked(InputOrigin origin);
    // Asks the owner at this computer; `done` runs on the main actor with whether they were confirmed.
    void confirmOwner(std::function<void(bool)> done);

    // Whether the settings cover a session of this kind.
    bool enabledForSession(bool remote) const;
    // The time without this computer's own input after which a removed shield covers again.
    Duration relockInterval() const;

    // The session kinds the shield covers for while it is up, taken when it went up.
    struct Latch {
        bool remote = false;
        bool local = false;
        bool operator==(const Latch&) const = default;
    };
    const std::optional<Latch>& latch() const { return latch_; }
    void setLatch(std::optional<Latch> latch) { latch_ = latch; }
    // A covered device left while the shield was up: it stays up until the owner unlocks here.
    bool held() const { return held_; }
    void setHeld(bool held) { held_ = held; }

    bool showing() const { return showing_; }

    // The record capture filters read the shield's windows from (the program's one), and what runs when
    // they changed: the owner refreshes the listing and every running capture's filter and then calls
    // its completion. Both set once, before the first publication.
    void setCaptureExclusions(std::shared_ptr<PrivacyShieldCaptureExclusions> exclusions) {
        exclusions_ = std::move(exclusions);
    }
    void setOnCaptureWindowsChanged(std::function<void(std::function<void()> completion)> changed) {
        onCaptureWindowsChanged_ = std::move(changed);
    }
    // Publishes the ids of the shield's windows (covers and panels) now on screen; when they differ from
    // the previous ones the captures are told, and `done` runs on the main actor once they have their
    // new filters (at once otherwise).
    void publishCaptureWindows(std::vector<uint32_t> windowIDs, std::function<void()> done = {});
    void setShowing(bool showing) { showing_ = showing; }

    // Locks the screen and calls `completion` on the main actor: with true once it is locked (at once
    // when it already is), with false when `timeLimitSeconds` passed first, or at once with false when
    // the lock cannot be asked for.
    void lockThisHost(double timeLimitSeconds, std::function<void(bool)> completion);

private:
    bool kindCovered(bool remote) const;
    bool coveredDeviceConnected() const;
    bool shouldCover() const;
    void cover();
    void uncover();
    void showShields();
    void refreshMessage();
    void placeRevealButton(bool animated);
    void showNotice(bool on);
    void startWatching();
    void stopWatching();
    void scheduleTick();
    void refreshCaptures();
    void setCoversAboveDialogs(bool above);
    std::vector<MonitorDescription> coveredMonitors() const;
    void recordCovers(bool up) const;
    double now() const { return seconds((parts_.uptime ? parts_.uptime->now() : main_.now()).time_since_epoch()); }

    std::shared_ptr<platform::ScreenLocker> locker();

    Scheduler& main_;
    LockerFactory openLocker_;
    std::shared_ptr<platform::ScreenLocker> locker_;
    bool showing_ = false;
    CoverParts parts_;
    std::function<void()> beforeOwnerCheck_;
    std::map<std::string, bool> connected_;  // peer -> remote
    std::map<uint32_t, size_t> shields_;     // display ID -> cover index
    bool held_ = false;
    bool revealed_ = false;
    bool unlocking_ = false;
    double lastPhysicalInput_ = 0;
    double coverSince_ = 0;
    int64_t coverStep_ = 0;
    PrivacyShieldPolicy::CoverLook coverLook_ = PrivacyShieldPolicy::CoverLook::bright;
    bool revealShown_ = false;
    std::optional<Latch> latch_;
    bool watchingInput_ = false;  // this computer's own input is being watched
    bool watchRefusalLogged_ = false;  // since watching was wanted, a watch could not be made and that was said
    Timer tick_;
    Timer noticeHide_;
    size_t checksRunning_ = 0;  // owner checks started and not ended
    std::vector<MonitorDescription> screens_;  // the monitors covered, as last listed
    std::shared_ptr<PrivacyShieldCaptureExclusions> exclusions_;
    std::function<void(std::function<void()>)> onCaptureWindowsChanged_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    std::shared_ptr<void> guard_;  // while the covers are up
};

}  // namespace velkora
