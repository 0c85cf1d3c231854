#include "platform/lock/LockStateTracker.h"

namespace velkora {

bool LockStateTracker::noteLockedNotice(Instant now) {
    lockedNoticeAt = now;
    if (state != ScreenPrivacy::unlocked) return false;
    state = ScreenPrivacy::locked;
    return true;
}

bool LockStateTracker::apply(ScreenPrivacy reading, Instant now) {
    ScreenPrivacy next = reading;
    if (reading == ScreenPrivacy::unlocked && lockedNoticeAt) {
        if (now - *lockedNoticeAt < kLockedNoticeWindow) {
            // The hint lags behind the notice: keep the lock it announced.
            next = state == ScreenPrivacy::unlocked ? ScreenPrivacy::locked : state;
        } else {
            lockedNoticeAt.reset();
        }
    }
    const bool changed = next != state;
    state = next;
    return changed;
}

}  // namespace velkora
