#pragma once
// Smooths one race of the login manager: it says "locked" (logind's Lock signal) before the session's
// locked hint reads so, because the locker sets the hint only once it is up. For 3 s after a locked notice
// a reading of "unlocked" is taken for that lag and ignored; an unlocked notice ends the window at once.
// A plain value owned by the lock monitor.
#include <optional>

#include "foundation/Clock.h"
#include "platform/session/ScreenPrivacy.h"

namespace velkora {

struct LockStateTracker {
    static constexpr Duration kLockedNoticeWindow = std::chrono::seconds(3);

    ScreenPrivacy state = ScreenPrivacy::unknown;
    std::optional<Instant> lockedNoticeAt;  // the last locked notice still waiting for the hint

    // A locked notice at `now`: an unlocked state becomes locked; any other state stands. Returns whether
    // the state changed.
    bool noteLockedNotice(Instant now);
    // An unlocked notice: nothing waits any more, so the next unlocked reading counts at once.
    void noteUnlockedNotice() { lockedNoticeAt.reset(); }
    // A reading of the state at `now`. Returns whether the state changed.
    bool apply(ScreenPrivacy reading, Instant now);

    bool operator==(const LockStateTracker&) const = default;
};

}  // namespace velkora
