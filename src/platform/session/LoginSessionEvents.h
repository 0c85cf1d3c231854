#pragma once
// What the login manager says about this login session (whether it is in front, whether its screen is
// locked, and its notices that the screen locks or unlocks), passed on to everyone who listens. One watch of the login manager feeds it; the lock monitor
// and the sender controller's console handling listen. Main actor only.
#include <functional>
#include <memory>
#include <vector>

#include "platform/session/ScreenPrivacy.h"

namespace velkora {

// The login manager's word that the screen locks or unlocks, which comes before the session's locked hint
// changes.
enum class ScreenLockNotice : uint8_t { locked, unlocked };

class LoginSessionEvents {
public:
    using Listener = std::function<void(ScreenPrivacy)>;
    using NoticeListener = std::function<void(ScreenLockNotice)>;

    LoginSessionEvents() : listeners_(std::make_shared<List>()) {}
    LoginSessionEvents(const LoginSessionEvents&) = delete;
    LoginSessionEvents& operator=(const LoginSessionEvents&) = delete;

    // `listener` hears every notice until the returned handle is dropped (the handle may outlive this).
    std::shared_ptr<void> listen(Listener listener);
    // Hands `privacy` to every listener, in the order they started listening. A listener may start or stop
    // listening meanwhile; one that stopped before its turn is not called.
    void deliver(ScreenPrivacy privacy);
    // The same for lock and unlock notices, heard only by those listening to notices.
    std::shared_ptr<void> listenNotices(NoticeListener listener);
    void deliverNotice(ScreenLockNotice notice);
    // Whether a live watch of the login manager feeds this, so that every change of the state arrives here
    // as it happens and nobody needs to read the state again on a timer.
    void setWatched(bool watched) { watched_ = watched; }
    bool watched() const { return watched_; }

private:
    struct Entry {
        Listener listener;
        NoticeListener noticeListener;
        bool live = true;
    };
    std::shared_ptr<void> add(Entry entry);
    using List = std::vector<std::shared_ptr<Entry>>;
    std::shared_ptr<List> listeners_;
    bool watched_ = false;
};

}  // namespace velkora
