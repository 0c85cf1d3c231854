#pragma once
// Input posted through GNOME's compositor: a remote-desktop session of its own, joined to a screen-cast
// session that records every shown monitor (without consuming the pictures) so that absolute pointer
// motion can be given on a monitor's stream in its own pixels. Keys go as Linux input codes, characters
// as keysyms, wheel turns as discrete steps. The compositor ends the sessions when this connection
// leaves the bus, so they live exactly as long as the sink. Calls come from one queue at a time; every
// call is sent, in order, from the sink's own queue, without waiting for the compositor's answer.
//
// The compositor gives the pointer to the window under a new place a little after the move that took it
// there: a press sent right behind a jump onto another window (a device's tap is both at once) would
// land where the pointer was, or nowhere. A press that follows a jump goes out a settling time after the
// jump, and what comes after it waits behind it; presses after ordinary moves go at once.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/linux/mutter/MutterPointerScreen.h"
#include "platform/input/SyntheticEventSink.h"
#include "platform/linux/dbus/SystemBus.h"

namespace velkora {

class MutterEventSink final : public SyntheticEventSink {
public:
    static Result<std::shared_ptr<MutterEventSink>> open(std::shared_ptr<MutterPointerScreen> screen);
    ~MutterEventSink() override;

    void movePointer(ScreenPoint point) override;
    void button(MouseButton button, bool down) override;
    void key(uint32_t code, bool down) override;
    void typeCharacter(char32_t character) override;
    void scroll(int32_t dx, int32_t dy) override;
    void wheel(int32_t notchesX, int32_t notchesY) override;
    void pen(PenAction action, ScreenPoint point, const TabletReading& reading) override;
    void penProximity(bool entering, ScreenPoint point) override;
    void releaseAll() override;

    // How long a press waits after a jump for the compositor to move the pointer's focus: a few frames.
    static constexpr Duration kFocusSettle = std::chrono::milliseconds(40);
    // A move longer than this, in pixels along either axis, is a jump.
    static constexpr double kJump = 8;

private:
    struct Stream {
        std::string path;
        ScreenRect bounds;
    };
    // A call waiting on the sink's queue to be sent, not before `notBefore`.
    struct Pending {
        std::function<void()> send;
        std::optional<Instant> notBefore;
    };
    MutterEventSink() = default;
    // Queues one call on the remote-desktop session, to be sent after those queued before it and not
    // before `notBefore`; the answer is read and dropped later.
    template <class... Args>
    void notify(std::optional<Instant> notBefore, const char* member, const char* signature, Args... args);
    template <class... Args>
    void notify(const char* member, const char* signature, Args... args) {
        notify(std::nullopt, member, signature, args...);
    }
    template <class... Args>
    void send(const char* member, const char* signature, Args... args);
    // On the queue: sends what is due, in order, and waits for the first that is not.
    void sendDue();
    static int answered(sd_bus_message* reply, void* userdata, sd_bus_error* error);

    platform::linux_bus::BusPtr bus_;
    std::string remoteDesktopPath_;
    std::string screenCastPath_;
    std::vector<Stream> streams_;
    std::shared_ptr<MutterPointerScreen> screen_;
    std::set<uint32_t> heldButtons_;
    std::set<uint32_t> heldKeys_;
    std::optional<ScreenPoint> lastPoint_;  // where the last move went
    std::optional<Instant> jumpedAt_;       // when the last jump was sent

    // The queue every call is sent from, and what waits on it (touched only there).
    std::shared_ptr<SerialQueue> sending_;
    std::deque<Pending> pending_;
    Timer wake_;
    std::shared_ptr<bool> open_ = std::make_shared<bool>(true);  // false once the sink closes
};

// The keysym of a Unicode character (Latin-1 as itself, the rest in the Unicode keysym range).
uint32_t keysymOfCharacter(char32_t character);

}  // namespace velkora
