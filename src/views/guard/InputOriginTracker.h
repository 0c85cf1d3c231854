#pragma once
// Where a button press came from, for buttons that only this computer's user may press. On X a program
// can make up input through the XTEST extension (which is how a device's own pointer reaches this
// desktop) or send an event to a window; only a press that arrived through XInput 2 from a real (slave)
// device other than an XTEST device is this computer's own. The tracker notes the source device of
// every pointer and touch press and release before the toolkit reads it, and judges an input event by
// its server time. Keys reach the toolkit as core events without a source device, so a key press is
// never known to be this computer's own. On a Wayland desktop (natively, and through Xwayland, where a
// device's pointer comes from the compositor like the owner's) a device's presses all pass through this
// program's injector: a pointer event is a device's when the injector posted a press or release just
// before it (`InjectedPresses`), and otherwise this computer's own (through Xwayland, what XInput 2 tells
// of it still counts against it). Elsewhere outside X (offscreen, tests) nothing is known. Main thread only.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/InputOrigin.h"
#include "input/InjectedPresses.h"

class QAbstractButton;
class QComboBox;
class QInputEvent;
struct xcb_connection_t;

namespace velkora {

class InputOriginTracker final : public QAbstractNativeEventFilter {
public:
    // `presses`: what the devices' injectors posted (outlives the tracker); `wayland`: whether this
    // program's windows are on a Wayland desktop (none: as the toolkit's platform and environment tell).
    explicit InputOriginTracker(InjectedPresses& presses = InjectedPresses::shared(), std::optional<bool> wayland = std::nullopt);
    ~InputOriginTracker() override;
    InputOriginTracker(const InputOriginTracker&) = delete;
    InputOriginTracker& operator=(const InputOriginTracker&) = delete;

    // The tracker reads the display server's events.
    bool active() const { return connection_ != nullptr; }

    // The origin of the input event the toolkit made from the server's event of this time; unknown when
    // no such event was seen, and the least trusted one when several share the time.
    InputOrigin originAt(uint32_t serverTime) const;
    InputOrigin originOf(const QInputEvent& event) const;

    // Notes pointer and touch events; filters nothing.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // How input from XInput device `deviceid` counts: an XTEST device's is injected, another slave
    // device's is this computer's own, anything else is unknown.
    static InputOrigin deviceOrigin(xcb_connection_t* connection, uint16_t deviceid);

private:
    struct Seen {
        uint32_t time = 0;
        std::optional<uint16_t> sourceDevice;  // none: a core event, which names no device
        bool sent = false;                     // a client sent it
    };
    void note(Seen seen);

    InjectedPresses& presses_;
    bool wayland_ = false;
    xcb_connection_t* connection_ = nullptr;
    uint8_t xinputOpcode_ = 0;
    // The latest presses and releases; an event is judged while its toolkit event is being handled,
    // long before this many more arrive.
    std::array<std::optional<Seen>, 32> recent_{};
    size_t next_ = 0;
};

// Hands each click of a button to `clicked` together with the origin of the release that made it; a click
// made in code, or from a key, is `unknown`.
class ButtonClickOrigin final : public QObject {
public:
    ButtonClickOrigin(QAbstractButton& button, const InputOriginTracker& tracker,
                      std::function<void(InputOrigin)> clicked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const InputOriginTracker& tracker_;
    std::optional<InputOrigin> releasing_;  // set while the button handles a pointer release
};

// Hands each pick from a pop-up's list to `picked` together with the origin of the release that made it;
// a pick made with keys or in code is `unknown`.
class ComboPickOrigin final : public QObject {
public:
    ComboPickOrigin(QComboBox& box, const InputOriginTracker& tracker, std::function<void(int, InputOrigin)> picked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const InputOriginTracker& tracker_;
    std::optional<InputOrigin> releasing_;  // set while the list handles a pointer release
};

}  // namespace velkora
