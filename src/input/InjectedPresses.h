#pragma once
// When this program last posted a device's button press or release to the display server, and whether a
// device holds a button down now, readable from any thread. On a Wayland desktop nothing in a pointer
// event tells who made it, but every press and release of a device passes through this program's own
// injector, which notes each here: a click is the owner's unless a device posted one just before it.
// Times are the display server's event clock, CLOCK_MONOTONIC milliseconds (wrapping at 32 bits), which
// both GNOME's compositor and Xwayland stamp their pointer events with.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/input/SyntheticEventSink.h"

namespace velkora {

class InjectedPresses {
public:
    // How long before a pointer event a device's press or release makes that event one a device may have
    // made: the compositor stamps what it is posted within a few milliseconds of the post.
    static constexpr uint32_t kWindowMs = 750;

    // `nowMs` reads the event clock; empty: CLOCK_MONOTONIC.
    explicit InjectedPresses(std::function<uint32_t()> nowMs = {});
    InjectedPresses(const InjectedPresses&) = delete;
    InjectedPresses& operator=(const InjectedPresses&) = delete;

    // The record every device's injector notes to.
    static InjectedPresses& shared();

    // A device's button went down (or up) through the injector now.
    void posted(bool down);

    // Whether the pointer event stamped `eventMs` may be a device's: a device holds a button down, or
    // posted a press or release less than `kWindowMs` before it (or just after).
    bool mayBeInjected(uint32_t eventMs) const;

private:
    std::function<uint32_t()> nowMs_;
    mutable std::mutex mutex_;
    int down_ = 0;
    std::array<uint32_t, 8> recent_{};  // the latest posts' times
    size_t count_ = 0;                  // posts so far, at most recent_.size() kept
};

// The stage that notes each press and release a device's injector posts (pointer buttons, and a pen
// touching down and lifting) in `presses`; it forwards everything. What it still holds down when all is
// let go of, or when it goes, counts as let go of.
class InjectedPressRecorder final : public SyntheticEventSink {
public:
    // `presses` outlives the stage.
    InjectedPressRecorder(std::shared_ptr<SyntheticEventSink> next, InjectedPresses& presses)
        : next_(std::move(next)), presses_(presses) {}
    ~InjectedPressRecorder() override { letGo(); }
    InjectedPressRecorder(const InjectedPressRecorder&) = delete;
    InjectedPressRecorder& operator=(const InjectedPressRecorder&) = delete;

    void movePointer(ScreenPoint point) override { next_->movePointer(point); }
    void button(MouseButton button, bool down) override {
        note(down);
        next_->button(button, down);
    }
    void key(uint32_t code, bool down) override { next_->key(code, down); }
    void typeCharacter(char32_t character) override { next_->typeCharacter(character); }
    void scroll(int32_t dx, int32_t dy) override { next_->scroll(dx, dy); }
    void wheel(int32_t notchesX, int32_t notchesY) override { next_->wheel(notchesX, notchesY); }
    void pen(PenAction action, ScreenPoint point, const TabletReading& reading) override {
        if (action == PenAction::down || action == PenAction::up) note(action == PenAction::down);
        next_->pen(action, point, reading);
    }
    void penProximity(bool entering, ScreenPoint point) override { next_->penProximity(entering, point); }
    void releaseAll() override {
        letGo();
        next_->releaseAll();
    }

private:
    void note(bool down) {
        if (!down && down_ == 0) return;  // nothing of this device's was down
        down_ += down ? 1 : -1;
        presses_.posted(down);
    }
    void letGo() {
        while (down_ > 0) note(false);
    }

    std::shared_ptr<SyntheticEventSink> next_;
    InjectedPresses& presses_;
    int down_ = 0;
};

}  // namespace velkora
