#pragma once
// The lock state of this login session from logind (org.freedesktop.login1): the session's "Active"
// property says whether it owns its seat, "LockedHint" whether its screen is locked.
#include <mutex>
#include <string>

#include "platform/session/ScreenPrivacy.h"

struct sd_bus;

namespace velkora {

class LogindScreenPrivacy final : public ScreenPrivacyReader {
public:
    // An empty address means the system bus.
    explicit LogindScreenPrivacy(std::string busAddress = {});
    ~LogindScreenPrivacy() override;

    // unknown when logind cannot be asked or does not answer "Active"; switchedOut when the session is
    // not active; locked when "LockedHint" is true; otherwise unlocked.
    ScreenPrivacy current() override;
    // As `current`, with the cause of unknown: the bus could not be reached (systemBus) or logind there
    // gave no session (loginSession).
    ScreenPrivacyReading read() override;

private:
    sd_bus* connectLocked();
    std::string busAddress_;
    std::mutex mutex_;
    sd_bus* bus_ = nullptr;
};

}  // namespace velkora
