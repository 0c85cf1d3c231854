#include "platform/session/LoginSessionConsole.h"

#include "platform/session/ScreenPrivacy.h"

namespace velkora {

LoginSessionConsole& LoginSessionConsole::shared() {
    // The login manager calls a session that is not in front "switched out"; an unknown state does not
    // count against it (the privacy value keeps the screen closed then anyway).
    static LoginSessionConsole console(makeSystemScreenPrivacyReader()->current() != ScreenPrivacy::switchedOut);
    return console;
}

}  // namespace velkora
