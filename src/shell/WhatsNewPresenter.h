#pragma once
// When the What's New window shows by itself: decided once at start, shown 2 seconds after launch when
// no prompt waits for the user, hidden again when one comes, offered again with the settings window, and
// the last release the user has seen kept under "whatsNewLastSeenRelease". Main actor only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "shell/WhatsNew.h"

namespace velkora {

class UserDefaults;

// The one What's New window; the views implement it.
class WhatsNewWindow {
public:
    virtual ~WhatsNewWindow() = default;
    // Shows `release` for `platform` (a fresh view each time, centred), with `onDone` as its Continue
    // action. `activate`: make it key and activate the program; otherwise order it front without focus.
    virtual void show(const WhatsNewRelease& release, WhatsNewPlatform platform, std::function<void()> onDone, bool activate) = 0;
    virtual bool isVisible() const = 0;
    // Hides the window without closing it (no will-close).
    virtual void orderOut() = 0;
    // The window's normal close: runs the will-close handler.
    virtual void close() = 0;
    // Replaces the will-close handler; runs on the main thread before the window closes.
    virtual void setWillClose(std::function<void()> handler) = 0;
};

std::optional<std::string> decidePendingWhatsNewRelease(const std::optional<std::string>& releaseKey, bool returningUser,
                                                         UserDefaults& defaults);
void markWhatsNewReleaseSeen(const std::string& version, UserDefaults& defaults);

class WhatsNewPresenter {
public:
    // What keeps an automatic show back; an absent test never holds.
    struct Conditions {
        std::function<bool()> receiverModeEnabled;
        std::function<bool()> pairingPending;
        std::function<bool()> pairingConfirmedLocally;
        std::function<bool()> sessionApprovalsWaiting;
        std::function<bool()> inputControlPending;
        std::function<bool()> updateSessionInProgress;
        std::function<bool()> hasDeviceSessions;
    };
    using WindowFactory = std::function<std::unique_ptr<WhatsNewWindow>()>;
    using VersionSource = std::function<std::optional<std::string>()>;

    // `appVersion` gives the running program's short version (the bundle's, unless a test names one).
    WhatsNewPresenter(Scheduler& main, UserDefaults& defaults, WindowFactory makeWindow, Conditions conditions,
                VersionSource appVersion = bundleShortVersion);
    ~WhatsNewPresenter();

    void prepareWhatsNewContent();
    void presentWhatsNewIfPending(bool fromLaunch);
    void showWhatsNew();
    bool canPresentWhatsNew() const;

    const std::optional<std::string>& pendingWhatsNewRelease() const { return pending_; }
    WhatsNewWindow* whatsNewWindow() const { return window_.get(); }
    bool watching() const { return static_cast<bool>(watchTimer_); }
    void closeWhatsNewWindow();

private:
    void showWhatsNewWindow(const WhatsNewRelease& release, std::optional<std::string> seenMarker, bool activate);
    void scheduleWatch();
    void watchWhatsNewWindow();
    void stopWatch();
    void handleWhatsNewWindowClose(const std::optional<std::string>& seenMarker);

    Scheduler& main_;
    UserDefaults& defaults_;
    WindowFactory makeWindow_;
    Conditions conditions_;
    VersionSource appVersion_;
    std::optional<std::string> pending_;
    std::unique_ptr<WhatsNewWindow> window_;
    Timer watchTimer_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velkora
