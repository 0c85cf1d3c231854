#pragma once
// What the login manager says about this login session (whether it is in front, whether its screen is
// locked), passed on to everyone who listens. One watch of the login manager feeds it; the lock monitor
// and the sender controller's console handling listen. Main actor only.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ScreenPrivacy.h"

namespace velkora {

class LoginSessionEvents {
public:
    using Listener = std::function<void(ScreenPrivacy)>;

    LoginSessionEvents() : listeners_(std::make_shared<List>()) {}
    LoginSessionEvents(const LoginSessionEvents&) = delete;
    LoginSessionEvents& operator=(const LoginSessionEvents&) = delete;

    // `listener` hears every notice until the returned handle is dropped (the handle may outlive this).
    std::shared_ptr<void> listen(Listener listener);
    // Hands `privacy` to every listener, in the order they started listening. A listener may start or stop
    // listening meanwhile; one that stopped before its turn is not called.
    void deliver(ScreenPrivacy privacy);

private:
    struct Entry {
        Listener listener;
        bool live = true;
    };
    using List = std::vector<std::shared_ptr<Entry>>;
    std::shared_ptr<List> listeners_;
};

}  // namespace velkora
