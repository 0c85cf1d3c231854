/*
 * Polls the focused caret from a repeating timer while the keyboard is open and reports changes
 * through the send hook. A tick first asks for permission, then asks the schedule whether a read
 * is due, and posts the read to the read queue. The result comes back through the owner queue into
 * `deliver`, which normalises it and compares it with the last value sent. `generation_` ties
 * timer callbacks and reads to the open period that began them.
 */
#include "input/ScheduledTextCaretFollower.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora {
namespace {

constexpr double kMinimumReadGap = 0.1;
constexpr double kIdleReadGap = 0.3;
constexpr double kTypingWindow = 1.0;
constexpr double kAfterKey = 0.05;

// Two absent carets are equal; an absent one and a present one differ. The tolerances are
// fractions of the display: 0.0005 of a width of 1920 pixels is just under one pixel.
bool sameCaret(const std::optional<ScreenRect>& a, const std::optional<ScreenRect>& b) {
    if (!a || !b) return !a && !b;
    return std::abs(a->x - b->x) <= 0.0005 && std::abs(a->y - b->y) <= 0.0005 &&
           std::abs(a->width - b->width) <= 0.001 && std::abs(a->height - b->height) <= 0.001;
}

}  // namespace

bool TextCaretSchedule::shouldRead(double now) {
    bool read = false;
    if (!lastReadAt) {
        read = true;
    } else if (now - *lastReadAt < kMinimumReadGap) {
        // A due key read stays pending here, because `inputDueAt` is cleared only once the minimum
        // gap has passed.
        read = false;
    } else if (inputDueAt && now >= *inputDueAt) {
        inputDueAt.reset();
        read = true;
    } else {
        read = now - *lastReadAt >= kIdleReadGap || (lastInputAt && now - *lastInputAt < kTypingWindow);
    }
    if (read) lastReadAt = now;
    return read;
}

void TextCaretSchedule::noteInput(double now) {
    lastInputAt = now;
    // A due time still ahead is kept, so steady typing can't keep pushing the read back.
    if (inputDueAt && *inputDueAt > now) return;
    // With a read at 10.00 and a key at 10.02, the key delay gives 10.07 but the minimum gap gives
    // 10.10, so 10.10 wins. Minus infinity lets the key delay decide when nothing has been read
    // yet.
    const double afterRead = lastReadAt ? *lastReadAt + kMinimumReadGap : -std::numeric_limits<double>::infinity();
    inputDueAt = std::max(now + kAfterKey, afterRead);
}

std::shared_ptr<ScheduledTextCaretFollower> ScheduledTextCaretFollower::make(std::shared_ptr<FocusedCaretReader> reader,
                                                                             TextCaretFollowerHooks hooks) {
    return std::shared_ptr<ScheduledTextCaretFollower>(new ScheduledTextCaretFollower(std::move(reader), std::move(hooks)));
}

ScheduledTextCaretFollower::~ScheduledTextCaretFollower() {
    if (timer_) timer_->cancel();
}

void ScheduledTextCaretFollower::setKeyboardOpen(bool open) {
    if (open == keyboardOpen_) return;
    if (!open) return stop();
    keyboardOpen_ = true;
    schedule_ = {};
    lastSent_ = std::optional<ScreenRect>{};  // an absent caret at the start is not news
    armTimer();
}

void ScheduledTextCaretFollower::noteInput() {
    if (keyboardOpen_ && hooks_.clock) schedule_.noteInput(hooks_.clock());
}

void ScheduledTextCaretFollower::stop() {
    keyboardOpen_ = false;
    if (timer_) timer_->cancel();
    timer_.reset();
    // Reads and timer callbacks begun earlier carry the old number. Their results are dropped
    // before they touch `readInFlight_`, which is why that flag can be cleared below.
    ++generation_;
    lastSent_.reset();
    schedule_ = {};
    readInFlight_ = false;
}

void ScheduledTextCaretFollower::armTimer() {
    if (timer_) timer_->cancel();
    timer_.reset();
    // Written as a negated comparison so that a NaN interval is refused too.
    if (!hooks_.ownerQueue || !(hooks_.tickInterval > 0)) return;
    timer_ = hooks_.ownerQueue->schedule(fromSeconds(hooks_.tickInterval),
                                         [weak = weak_from_this(), generation = generation_] {
                                             auto self = weak.lock();
                                             if (!self || self->generation_ != generation || !self->keyboardOpen_) return;
                                             self->tick();
                                             self->armTimer();
                                         });
}

void ScheduledTextCaretFollower::tick() {
    if (!keyboardOpen_) return;
    if (!hooks_.isPermitted || !hooks_.isPermitted()) {
        if (lastSent_ && !*lastSent_) return;  // "no caret" already said
        lastSent_ = std::optional<ScreenRect>{};
        if (hooks_.send) hooks_.send(std::nullopt);
        return;
    }
    // The in-flight test must come before `shouldRead`, which records a read time whenever it says
    // yes.
    if (readInFlight_ || !hooks_.clock || !schedule_.shouldRead(hooks_.clock())) return;
    if (!hooks_.readQueue || !reader_) return;
    readInFlight_ = true;
    // The task holds the reader and owner queue itself and the follower only weakly, so a slow
    // read doesn't keep the follower alive.
    hooks_.readQueue->post([reader = reader_, owner = hooks_.ownerQueue, weak = weak_from_this(), generation = generation_] {
        const auto caret = reader->focusedCaret();
        owner->post([weak, generation, caret] {
            if (auto self = weak.lock()) self->deliver(generation, caret);
        });
    });
}

void ScheduledTextCaretFollower::deliver(uint64_t generation, std::optional<ScreenRect> caret) {
    if (generation != generation_) return;
    // Cleared before the permission check; otherwise a refusal here would block later reads.
    readInFlight_ = false;
    if (!keyboardOpen_ || !hooks_.isPermitted || !hooks_.isPermitted()) return;
    std::optional<ScreenRect> normalized;
    if (caret && hooks_.normalize) normalized = hooks_.normalize(*caret);
    sendWhenChanged(normalized);
}

void ScheduledTextCaretFollower::sendWhenChanged(std::optional<ScreenRect> caret) {
    // Compares with the last value sent, not the last one read, so small drifts add up until they
    // are reported.
    if (lastSent_ && sameCaret(*lastSent_, caret)) return;
    lastSent_ = caret;
    if (hooks_.send) hooks_.send(caret);
}

}  // namespace velkora
