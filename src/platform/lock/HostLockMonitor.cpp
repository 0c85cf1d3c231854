#include "platform/lock/HostLockMonitor.h"

#include <string>

#include "foundation/Log.h"

namespace velkora {

HostLockMonitor::HostLockMonitor(Parts parts, Scheduler& main, std::function<void(ScreenPrivacy)> onChange)
    : parts_(std::move(parts)),
      gate_(parts_.gate ? *parts_.gate : PrivacyGate::shared()),
      main_(main),
      onChange_(std::move(onChange)),
      self_(std::make_shared<HostLockMonitor*>(this)) {
    tracker_.state = parts_.reader ? parts_.reader->read().state : gate_.value();
    gate_.set(tracker_.state);
    log("hostLock: starts " + std::string(rawValue(tracker_.state)));
}

HostLockMonitor::~HostLockMonitor() {
    if (pollTimer_) pollTimer_->cancel();
}

void HostLockMonitor::startObserving() {
    if (parts_.events && !listening_) {
        std::weak_ptr<HostLockMonitor*> weak = self_;
        listening_ = parts_.events->listen([weak](ScreenPrivacy privacy) {
            if (auto self = weak.lock()) (**self).observe(privacy);
        });
        listeningNotices_ = parts_.events->listenNotices([weak](ScreenLockNotice notice) {
            if (auto self = weak.lock()) (**self).observeNotice(notice);
        });
    }
    readNow();
}

void HostLockMonitor::setLockPolling(bool on) {
    if (on == polling_) return;
    polling_ = on;
    if (!on) {
        if (pollTimer_) pollTimer_->cancel();
        pollTimer_.reset();
        return;
    }
    readNow();
    if (rereadsNeeded()) scheduleNextRead();
}

bool HostLockMonitor::rereadsNeeded() const {
    // Without the watch nothing but a re-read sees a change; with it, only a state that cannot be read yet
    // is worth asking again for.
    return !(parts_.events && parts_.events->watched()) || gap_.has_value();
}

void HostLockMonitor::observe(ScreenPrivacy privacy) {
    // A reading that failed says nothing about the screen: the last known state stands.
    if (privacy == ScreenPrivacy::unknown) return;
    tracker_.apply(privacy, main_.now());
    report();
}

void HostLockMonitor::observeNotice(ScreenLockNotice notice) {
    if (notice == ScreenLockNotice::locked) {
        tracker_.noteLockedNotice(main_.now());
        // Watched without a timer: one reading just after the notice's window shows whether a locker set
        // the hint, or the lock never came.
        if (polling_ && !rereadsNeeded()) scheduleRead(LockStateTracker::kLockedNoticeWindow + std::chrono::milliseconds(100));
        return report();
    }
    // With nothing waiting any more, an unlocked reading now counts at once.
    tracker_.noteUnlockedNotice();
    readNow();
}

void HostLockMonitor::report() {
    // The gate is the state last told: it changes only here and when the owner sets it itself.
    if (!gate_.set(tracker_.state)) return;
    log("hostLock: " + std::string(rawValue(tracker_.state)));
    if (onChange_) onChange_(tracker_.state);
}

std::optional<LockStateGap> HostLockMonitor::heldBackFor() const {
    if (gate_.value() != ScreenPrivacy::unknown) return std::nullopt;
    return gap_;
}

void HostLockMonitor::readNow() {
    if (!parts_.reader) return;
    const ScreenPrivacyReading reading = parts_.reader->read();
    noteGap(reading.gap);
    observe(reading.state);
}

void HostLockMonitor::noteGap(std::optional<LockStateGap> gap) {
    if (gap == gap_) return;
    gap_ = gap;
    // Once per cause: the half-second re-reads would otherwise repeat it.
    if (gap) {
        log("lockState: cannot read this computer's lock state (" + std::string(describe(*gap)) +
            "); the screen is held back from devices until it can be read");
    } else {
        log("lockState: the lock state can be read again");
    }
    if (onGapChange_) onGapChange_();
}

void HostLockMonitor::scheduleNextRead() { scheduleRead(kPollInterval); }

void HostLockMonitor::scheduleRead(Duration after) {
    if (pollTimer_) pollTimer_->cancel();
    std::weak_ptr<HostLockMonitor*> weak = self_;
    pollTimer_ = main_.schedule(after, [weak] {
        auto self = weak.lock();
        if (!self || !(**self).polling_) return;
        (**self).readNow();
        if ((**self).polling_ && (**self).rereadsNeeded()) (**self).scheduleNextRead();
    });
}

}  // namespace velkora
