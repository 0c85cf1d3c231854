/*
 * Decides which release is still to be shown, shows it in one reused window when no condition
 * holds it back, and records it as seen when that window closes. prepareWhatsNewContent has to run
 * first, because without a pending release presentWhatsNewIfPending does nothing. While an
 * automatically shown window is up, a watch repeated each second hides it once a condition holds;
 * the release then stays pending for a later call.
 */
#include "shell/WhatsNewPresenter.h"

#include <cstdlib>

#include "foundation/UserDefaults.h"
#include "shell/AppPresentation.h"

namespace velkora {

namespace {
constexpr const char* kLastSeenKey = "whatsNewLastSeenRelease";
constexpr Duration kWatchInterval = 1s;

bool holds(const std::function<bool()>& test) { return test && test(); }
}  // namespace

// The stored version only moves forward: with "2.3" stored, marking "2.2" changes nothing.
void markWhatsNewReleaseSeen(const std::string& version, UserDefaults& defaults) {
    auto stored = defaults.optionalString(kLastSeenKey);
    if (stored && !isVersionOlder(*stored, version)) return;
    defaults.setString(kLastSeenKey, version);
}

// With "2.1" stored, key "2.2" becomes pending if it is catalogued; with "2.2" stored, nothing
// does. When nothing is stored, a returning user is offered the release, while for a new user it
// is marked as seen at once.
std::optional<std::string> decidePendingWhatsNewRelease(const std::optional<std::string>& releaseKey, bool returningUser,
                                                         UserDefaults& defaults) {
    if (!releaseKey) return std::nullopt;
    auto stored = defaults.optionalString(kLastSeenKey);
    auto pendingIfCatalogued = [&]() -> std::optional<std::string> {
        if (findWhatsNewRelease(*releaseKey)) return releaseKey;
        markWhatsNewReleaseSeen(*releaseKey, defaults);
        return std::nullopt;
    };
    if (stored) return isVersionOlder(*stored, *releaseKey) ? pendingIfCatalogued() : std::nullopt;
    if (returningUser) return pendingIfCatalogued();
    markWhatsNewReleaseSeen(*releaseKey, defaults);
    return std::nullopt;
}

WhatsNewPresenter::WhatsNewPresenter(Scheduler& main, UserDefaults& defaults, WindowFactory makeWindow, Conditions conditions,
                         VersionSource appVersion)
    : main_(main),
      defaults_(defaults),
      makeWindow_(std::move(makeWindow)),
      conditions_(std::move(conditions)),
      appVersion_(std::move(appVersion)) {}

// Queued callbacks hold a weak pointer to lifetime_, so once the presenter is gone they find it
// expired and touch nothing.
WhatsNewPresenter::~WhatsNewPresenter() { stopWatch(); }

void WhatsNewPresenter::prepareWhatsNewContent() {
    // A run under the platform's test harness shows and stores nothing.
    if (std::getenv("XCTestConfigurationFilePath")) return;
    bool returning = isReturningUser(defaults_);
    auto releaseKey = whatsNewReleaseKey(appVersion_());
    pending_ = decidePendingWhatsNewRelease(releaseKey, returning, defaults_);
}

bool WhatsNewPresenter::canPresentWhatsNew() const {
    return !holds(conditions_.receiverModeEnabled) && !holds(conditions_.pairingPending) && !holds(conditions_.pairingConfirmedLocally) &&
           !holds(conditions_.sessionApprovalsWaiting) && !holds(conditions_.inputControlPending) &&
           !holds(conditions_.updateSessionInProgress);
}

void WhatsNewPresenter::presentWhatsNewIfPending(bool fromLaunch) {
    if (!pending_) return;
    auto release = findWhatsNewRelease(*pending_);
    if (!release) return;
    if (!canPresentWhatsNew()) return;
    // At launch the window takes no focus while devices have sessions; at other times it does.
    bool activate = fromLaunch ? !holds(conditions_.hasDeviceSessions) : true;
    showWhatsNewWindow(*release, pending_, activate);
    scheduleWatch();
}

// Ignores the conditions and starts no watch, so this window stays up when a prompt comes.
void WhatsNewPresenter::showWhatsNew() {
    auto release = findWhatsNewRelease(whatsNewReleaseKey(appVersion_()).value_or(""));
    if (!release) release = newestWhatsNewRelease();
    if (!release) return;
    std::optional<std::string> seenMarker;
    // Closing the window counts as seeing the pending release only if that is the one shown.
    if (pending_ == release->version) seenMarker = release->version;
    showWhatsNewWindow(*release, seenMarker, true);
}

void WhatsNewPresenter::showWhatsNewWindow(const WhatsNewRelease& release, std::optional<std::string> seenMarker, bool activate) {
    if (!window_) window_ = makeWindow_();
    std::weak_ptr<int> alive = lifetime_;
    // The window is reused, so each show replaces the handler to carry its own marker. The work is
    // posted and thus runs after the close, by which time the presenter may be gone.
    window_->setWillClose([this, alive, seenMarker] {
        main_.post([this, alive, seenMarker] {
            if (alive.lock()) handleWhatsNewWindowClose(seenMarker);
        });
    });
    window_->show(
        release, WhatsNewPlatform::mac,
        [this, alive] {
            if (alive.lock()) closeWhatsNewWindow();
        },
        activate);
}

void WhatsNewPresenter::scheduleWatch() {
    stopWatch();
    std::weak_ptr<int> alive = lifetime_;
    watchTimer_ = main_.schedule(kWatchInterval, [this, alive] {
        if (!alive.lock()) return;
        watchTimer_.reset();
        watchWhatsNewWindow();
    });
}

void WhatsNewPresenter::stopWatch() {
    if (watchTimer_) watchTimer_->cancel();
    watchTimer_.reset();
}

void WhatsNewPresenter::watchWhatsNewWindow() {
    if (window_ && window_->isVisible() && pending_) {
        if (canPresentWhatsNew()) return scheduleWatch();
        // Hiding runs no will-close handler, so the release is not marked as seen.
        window_->orderOut();
    }
    stopWatch();
}

void WhatsNewPresenter::handleWhatsNewWindowClose(const std::optional<std::string>& seenMarker) {
    if (!seenMarker) return;
    markWhatsNewReleaseSeen(*seenMarker, defaults_);
    if (pending_ == seenMarker) pending_.reset();
}

void WhatsNewPresenter::closeWhatsNewWindow() {
    if (window_) window_->close();
}

}  // namespace velkora
