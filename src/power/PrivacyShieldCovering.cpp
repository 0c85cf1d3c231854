// The shield's covers: when they go up and come down, the message they show, the reveal at this
// computer with the owner's password, and the relock after a time without this computer's own input.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <utility>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "power/PrivacyShield.h"

namespace velkora {
namespace {

// Each tick runs update(), so a relock or a change of the message's spot or look that no event
// brings on may come about this much late.
constexpr Duration kTickInterval = 5s;
// How long a start after a run killed under the covers waits for the screen to lock.
constexpr Duration kRecoveryLockLimit = 10s;
constexpr Duration kNoticeShown = 3s;
constexpr Duration kCaptureConfirmLimit = 3s;
constexpr Duration kAuthenticationAboveLimit = 60s;
// The agent's dialog appears some time after the check starts; the captures look for it again then.
constexpr Duration kDialogLookups[] = {400ms, 1200ms, 2500ms};
// Seconds without input, counted no further back than the moment the covers went up: the message
// dims at 60 and goes dark at 300.
constexpr double kDimAfter = 60, kDarkAfter = 300;

}  // namespace

void PrivacyShield::attach(CoverParts parts) {
    parts_ = std::move(parts);
    // Both clocks start at now, so the time before this call never counts as idle time.
    lastPhysicalInput_ = coverSince_ = now();
    size_t screens = 0;
    if (parts_.monitors)
        if (auto listed = parts_.monitors->monitors()) screens = listed->size();
    // Two covers more than the screens listed now, and at least three: one screen gives 3, four
    // screens give 6. The spares let a newly plugged screen be covered at once, because cover()
    // has to wait for the captures only when it must create a window.
    const size_t pool = std::max<size_t>(3, screens + 2);
    while (parts_.host && parts_.host->coverCount() < pool) parts_.host->addCover();
    if (parts_.host) publishCaptureWindows(parts_.host->windowIDs());
    std::error_code missing;
    // recordCovers() writes this record when covers go up and removes it when they come down, so
    // finding it here means the last run ended with them up.
    if (!parts_.coverRecord.empty() && std::filesystem::exists(parts_.coverRecord, missing)) {
        // What a quit would have done: the screen locked. Covered meanwhile, and for good when the lock
        // cannot be had.
        log("privacy shield: the last run ended while covering this computer's screens; covering them again and locking the session");
        held_ = true;
        update();
        std::weak_ptr<int> alive = lifetime_;
        // The hold is dropped only when the lock is reported as done. On failure held_ stays set,
        // and the covers remain until the owner is confirmed.
        lockThisHost(seconds(kRecoveryLockLimit), [this, alive](bool locked) {
            if (!alive.lock() || !locked) return;
            held_ = false;
            update();
        });
    }
}

// Keeps a file holding this process's pid for as long as the covers are up; an empty path keeps no
// record. A failed write is logged and doesn't stop the covers from going up.
void PrivacyShield::recordCovers(bool up) const {
    if (parts_.coverRecord.empty()) return;
    std::error_code failed;
    if (!up) {
        std::filesystem::remove(parts_.coverRecord, failed);
        return;
    }
    // Written afresh each time the covers go up (the guard of a run that died leaves once it sees that).
    if (!paths::ensurePrivateDirectory(parts_.coverRecord.parent_path()) ||
        !(std::ofstream(parts_.coverRecord, std::ios::trunc) << ::getpid() << '\n'))
        log("privacy shield: could not record the covers at " + parts_.coverRecord.string() +
            "; a crash would leave the screens shown");
}

bool PrivacyShield::enabledForSession(bool remote) const {
    if (!parts_.defaults) return remote;
    return remote ? parts_.defaults->boolean("privacyShield.remote", true) : parts_.defaults->boolean("privacyShield.local", false);
}

// Accepts just the four intervals the settings offer. Anything else, such as a stored 10 or an
// absent key read as 0, gives 5 minutes.
Duration PrivacyShield::relockInterval() const {
    const int64_t minutes = parts_.defaults ? parts_.defaults->integer("privacyShield.relockMinutes", 0) : 0;
    if (minutes == 1 || minutes == 5 || minutes == 15 || minutes == 30) return std::chrono::minutes(minutes);
    return 5min;
}

// While a latch is held it decides instead of the stored settings, so switching a kind off under
// the covers doesn't by itself bring them down.
bool PrivacyShield::kindCovered(bool remote) const {
    if (latch_) return remote ? latch_->remote : latch_->local;
    return enabledForSession(remote);
}

bool PrivacyShield::coveredDeviceConnected() const {
    return std::any_of(connected_.begin(), connected_.end(), [this](const auto& entry) { return kindCovered(entry.second); });
}

// Covers are wanted for a hold or a connected covered device, unless a reveal is in force. A
// reveal lasts while the latest physical input is younger than the relock interval.
bool PrivacyShield::shouldCover() const {
    return (held_ || coveredDeviceConnected()) && (!revealed_ || now() - lastPhysicalInput_ >= seconds(relockInterval()));
}

// Brings the covers and the watching in line with the current state. It can be called at any time
// and repeatedly, and callers run it after changing anything shouldCover() reads.
void PrivacyShield::update() {
    // An expired reveal is cleared, not just disregarded. With a 5 minute interval and the last
    // input at 100 s it ends at 400 s; were the flag left set, a key press at 410 s would make the
    // reveal count again without a password.
    if (revealed_ && now() - lastPhysicalInput_ >= seconds(relockInterval())) revealed_ = false;
    if (!shouldCover()) uncover();
    else if (!unlocking_) cover();
    // The watch goes on during a reveal too, since the tick and the physical input are what decide
    // when the covers return.
    if (held_ || coveredDeviceConnected()) startWatching();
    else stopWatching();
}

void PrivacyShield::handleDeviceConnected(const std::string& peerID, bool remote) {
    connected_[peerID] = remote;
    // A reveal was granted for the devices connected at that time, so it doesn't carry over to one
    // that joins later.
    if (revealed_) {
        revealed_ = false;
        log("privacy shield: a new device connected; covering again");
    }
    update();
    showNotice(enabledForSession(remote));
}

void PrivacyShield::handleDeviceGone(const std::set<std::string>& livePeers) {
    bool goneCovered = false;
    bool anyGone = false;
    for (auto it = connected_.begin(); it != connected_.end();) {
        if (livePeers.contains(it->first)) {
            ++it;
            continue;
        }
        anyGone = true;
        // The settings of now decide, not the latch taken when the covers went up.
        goneCovered = goneCovered || enabledForSession(it->second);
        it = connected_.erase(it);
    }
    if (!anyGone) return;
    // Without the hold, a covered device could end the cover simply by disconnecting, and leave
    // the screens open to whoever is near. During a reveal showing_ is false, so nothing is held
    // then.
    if (goneCovered && showing_ && !held_) {
        held_ = true;
        log("privacy shield: a covered device disconnected; staying covered until unlocked at this Mac");
    }
    if (connected_.empty()) revealed_ = false;
    update();
}

std::vector<MonitorDescription> PrivacyShield::coveredMonitors() const {
    std::vector<MonitorDescription> covered;
    if (!parts_.monitors) return covered;
    auto listed = parts_.monitors->monitors();
    if (!listed) return covered;
    // Displays named by virtualDisplays get no cover, and a display ID listed twice is kept once,
    // so each ID matches a single entry in shields_.
    const std::set<uint32_t> ours = parts_.virtualDisplays ? parts_.virtualDisplays() : std::set<uint32_t>{};
    std::set<uint32_t> seen;
    for (auto& monitor : *listed)
        if (!ours.contains(monitor.displayID) && seen.insert(monitor.displayID).second) covered.push_back(std::move(monitor));
    return covered;
}

// Raises the covers, or refits them to the current screens when they are already up. update()
// calls it at every tick while covers are wanted, which is how a screen plugged in later gets its
// cover.
void PrivacyShield::cover() {
    if (!shouldCover() || unlocking_ || !parts_.host) return;
    if (!showing_) {
        log("privacy shield: covering this Mac's screens");
        if (parts_.standGuard) guard_ = parts_.standGuard();
        recordCovers(true);
        // Taken once as the covers go up and kept until uncover(), unless the settings section
        // replaces it through setLatch().
        latch_ = Latch{enabledForSession(true), enabledForSession(false)};
        coverSince_ = now();
        coverStep_ = 0;
        coverLook_ = PrivacyShieldPolicy::CoverLook::bright;
    }
    showing_ = true;
    refreshMessage();

    auto screens = coveredMonitors();
    std::set<uint32_t> wanted;
    for (const auto& screen : screens) wanted.insert(screen.displayID);
    // Covers of vanished displays are released first, so their windows can be used again in the
    // same pass: if display 2 held cover 1 and display 7 takes its place, 7 gets cover 1.
    for (auto it = shields_.begin(); it != shields_.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        parts_.host->hideCover(it->second);
        it = shields_.erase(it);
    }
    bool created = false;
    for (uint32_t id : wanted) {  // ascending
        if (shields_.contains(id)) continue;
        // Takes the lowest cover index that no display holds, and adds a window to the pool only
        // when all are in use.
        size_t index = 0;
        auto used = [this](size_t i) {
            return std::any_of(shields_.begin(), shields_.end(), [i](const auto& entry) { return entry.second == i; });
        };
        while (index < parts_.host->coverCount() && used(index)) ++index;
        if (index == parts_.host->coverCount()) {
            parts_.host->addCover();
            created = true;
        }
        shields_[id] = index;
    }
    screens_ = std::move(screens);
    const bool published = created && exclusions_ && exclusions_->publishWindows(parts_.host->windowIDs());
    // With no new window, or nobody to tell about it, there is nothing to wait for.
    if (!published || !onCaptureWindowsChanged_) return showShields();

    // A new window is shown only once the captures leave it out, or after 3 s whatever they say.
    auto pending = std::make_shared<bool>(true);
    // The confirmation and the time limit share `pending`, so whichever comes first shows the
    // covers and the other does nothing. If uncover() ran meanwhile, showShields() finds showing_
    // false and leaves the screens alone.
    std::weak_ptr<int> alive = lifetime_;
    auto showOnce = [this, alive, pending] {
        if (!alive.lock() || !std::exchange(*pending, false)) return false;
        showShields();
        return true;
    };
    // The callback carries a pointer to main_ and checks the lifetime only once it runs there, so
    // the shield's state is touched just from that queue.
    onCaptureWindowsChanged_([main = &main_, alive, showOnce] {
        main->post([alive, showOnce] {
            if (alive.lock()) showOnce();
        });
    });
    main_.schedule(kCaptureConfirmLimit, [showOnce, pending] {
        if (!*pending) return;
        log("privacy shield: a capture didn't confirm in 3 s; covering anyway");
        showOnce();
    });
}

void PrivacyShield::showShields() {
    if (!showing_ || !parts_.host) return;
    for (const auto& screen : screens_)
        if (auto it = shields_.find(screen.displayID); it != shields_.end())
            parts_.host->showCover(it->second, screen.pixels, coverStep_, coverLook_);
    placeRevealButton(false);
}

// Returns early when nothing is up, because update() calls it whenever no cover is wanted.
// Otherwise it drops the latch, the guard and the record together, so the next cover() starts
// afresh from the stored settings.
void PrivacyShield::uncover() {
    if (!showing_ && shields_.empty()) return;
    showing_ = false;
    latch_.reset();
    if (parts_.host) {
        for (const auto& [id, index] : shields_) parts_.host->hideCover(index);
        parts_.host->hideRevealButton();
    }
    shields_.clear();
    revealShown_ = false;
    guard_.reset();
    recordCovers(false);
    log("privacy shield: screens shown");
}

void PrivacyShield::refreshMessage() {
    if (!showing_) return;
    using PrivacyShieldPolicy::CoverLook;
    // Whole minutes since the covers went up: 125 s gives step 2. The floor at 0 guards against a
    // clock reading before coverSince_.
    const int64_t step = std::max<int64_t>(0, int64_t(std::floor((now() - coverSince_) / 60)));
    // Idle time starts at the later of the two moments. Covers raised at 1000 s after a last input
    // at 100 s are still bright then, dim at 1060 s and dark at 1300 s.
    const double idle = now() - std::max(coverSince_, lastPhysicalInput_);
    const CoverLook look = idle >= kDarkAfter ? CoverLook::dark : idle >= kDimAfter ? CoverLook::dim : CoverLook::bright;
    if (step == coverStep_ && look == coverLook_) return;
    if (look != coverLook_) log("privacy shield: message " + std::string(PrivacyShieldPolicy::name(look)));
    if (step != coverStep_) log("privacy shield: message moved (spot " + std::to_string(step) + ")");
    coverStep_ = step;
    coverLook_ = look;
    if (parts_.host) parts_.host->restyleCovers(step, look);
    placeRevealButton(true);
}

// The button goes on one covered screen, the main one if it is among them. It stays away during an
// owner check, and in the dark look it is hidden until input makes the message bright again.
void PrivacyShield::placeRevealButton(bool animated) {
    if (!showing_ || unlocking_ || !parts_.host) return;
    if (coverLook_ == PrivacyShieldPolicy::CoverLook::dark) {
        parts_.host->hideRevealButton();
        revealShown_ = false;
        return;
    }
    std::vector<MonitorDescription> covered;
    for (const auto& screen : screens_)
        if (shields_.contains(screen.displayID)) covered.push_back(screen);
    const auto screen = mainOrFirstDisplay(covered);
    if (!screen) return;
    parts_.host->showRevealButton(screen->pixels, coverStep_, PrivacyShieldPolicy::messageAlpha(coverLook_),
                                  animated && revealShown_);
    revealShown_ = true;
}

void PrivacyShield::showNotice(bool on) {
    if (!parts_.host) return;
    std::optional<MonitorDescription> screen;
    if (parts_.monitors)
        if (auto listed = parts_.monitors->monitors()) screen = mainOrFirstDisplay(*listed);
    if (!screen) return;
    parts_.host->showNotice(on, screen->pixels);
    // A second device's notice gets its full time: with connections at 0 s and 2 s, the first
    // timer is cancelled and the notice goes at 5 s.
    if (noticeHide_) noticeHide_->cancel();
    std::weak_ptr<int> alive = lifetime_;
    noticeHide_ = main_.schedule(kNoticeShown, [this, alive] {
        if (alive.lock() && parts_.host) parts_.host->hideNotice();
    });
}

void PrivacyShield::scheduleTick() {
    std::weak_ptr<int> alive = lifetime_;
    tick_ = main_.schedule(kTickInterval, [this, alive] {
        if (!alive.lock()) return;
        tick_.reset();
        // The next tick is set before update() runs, because update() may call stopWatching(),
        // which has to find that tick to cancel it. In the reverse order the ticking would go on
        // after the last device left.
        scheduleTick();
        update();
    });
}

void PrivacyShield::startWatching() {
    if (!tick_) scheduleTick();
    if (watchingInput_ || !parts_.host) return;
    watchingInput_ = parts_.host->watchPhysicalInput();
    // Tried again at every tick; said once until a watch is made or no longer wanted.
    if (!watchingInput_ && !std::exchange(watchRefusalLogged_, true))
        log("privacy shield: can't watch for physical input; a reveal ends after the relock time");
    if (watchingInput_) watchRefusalLogged_ = false;
}

void PrivacyShield::stopWatching() {
    if (tick_) tick_->cancel();
    tick_.reset();
    if (watchingInput_ && parts_.host) parts_.host->stopWatchingPhysicalInput();
    watchingInput_ = false;
    watchRefusalLogged_ = false;
}

// Every physical input puts off the relock. It also brightens a faded message right away, without
// waiting for the next tick.
void PrivacyShield::physicalInput() {
    lastPhysicalInput_ = now();
    if (showing_ && coverLook_ != PrivacyShieldPolicy::CoverLook::bright) refreshMessage();
}

void PrivacyShield::revealClicked(InputOrigin origin) {
    if (origin != InputOrigin::thisComputer) {
        log("privacy shield: ignored a reveal click that didn't come from this computer's own input");
        return;
    }
    // Set before the check starts, so that ticks in the meantime neither raise covers nor bring
    // the button back.
    unlocking_ = true;
    if (parts_.host) parts_.host->hideRevealButton();
    revealShown_ = false;
    std::weak_ptr<int> alive = lifetime_;
    confirmOwner([this, alive](bool confirmed) {
        if (!alive.lock()) return;
        unlocking_ = false;
        if (confirmed) {
            revealed_ = true;
            held_ = false;
            // The relock time counts from the confirmation. With an older input time, update()
            // below could end the reveal as soon as it began.
            lastPhysicalInput_ = now();
            log("privacy shield: removed at this Mac (owner confirmed)");
            uncover();
        }
        // After a refusal this puts the reveal button back, by way of cover() and showShields().
        update();
    });
}

void PrivacyShield::refreshCaptures() {
    if (onCaptureWindowsChanged_) onCaptureWindowsChanged_([] {});
}

void PrivacyShield::setCoversAboveDialogs(bool above) {
    if (parts_.host) parts_.host->letAuthenticationAbove(!above);
}

// Asks for the owner's password and reports through `done`, which is dropped if the shield has
// gone by then. Checks may overlap, as both the reveal button and the settings start them, so
// checksRunning_ counts them.
void PrivacyShield::confirmOwner(std::function<void(bool)> done) {
    if (beforeOwnerCheck_) beforeOwnerCheck_();
    ++checksRunning_;
    if (exclusions_) exclusions_->setOwnerCheckActive(true);
    // The captures leave the agent's dialog out before it can appear, and it may stand above the covers.
    refreshCaptures();
    setCoversAboveDialogs(false);
    std::weak_ptr<int> alive = lifetime_;
    // A check runs until every check that started has ended.
    auto stillChecking = [this, alive] { return alive.lock() && checksRunning_ > 0; };
    for (Duration later : kDialogLookups)
        main_.schedule(later, [this, stillChecking] {
            if (stillChecking()) refreshCaptures();
        });
    // A dialog left open doesn't stay above the covers for good: after 60 s they go back on top,
    // though the check itself still runs.
    main_.schedule(kAuthenticationAboveLimit, [this, stillChecking] {
        if (stillChecking()) setCoversAboveDialogs(true);
    });
    auto finish = [this, alive, done = std::move(done)](bool confirmed) {
        if (!alive.lock()) return;
        log(std::string("privacy shield: owner check by login password: ") + (confirmed ? "confirmed" : "not confirmed"));
        // Only the last check to end undoes the special state; an earlier one would otherwise push
        // the covers over a dialog still in use.
        if (--checksRunning_ == 0) {
            if (exclusions_) exclusions_->setOwnerCheckActive(false);
            setCoversAboveDialogs(true);
            refreshCaptures();
        }
        if (done) done(confirmed);
    };
    if (!parts_.authenticator) {
        // Nobody can confirm, so the answer is no. It is posted so that `done` runs after this
        // call has returned, as the caller expects of an answer.
        main_.post([finish] { finish(false); });
        return;
    }
    parts_.authenticator->authenticate("remove the Privacy Shield cover", [main = &main_, finish](OwnerAuthenticationResult result) {
        main->post([finish, result] { finish(result == OwnerAuthenticationResult::granted); });
    });
}

}  // namespace velkora
