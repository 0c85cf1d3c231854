#pragma once
// Input posted through GNOME's compositor: a remote-desktop session of its own, joined to a screen-cast
// session that records every shown monitor (without consuming the pictures) so that absolute pointer
// motion can be given on a monitor's stream in its own pixels. Keys go as Linux input codes, characters
// as keysyms, wheel turns as discrete steps. The compositor ends the sessions when this connection
// leaves the bus, so they live exactly as long as the sink. Calls come from one queue at a time; every
// call is sent without waiting for the compositor's answer.
#include <memory>
#include <set>
#include <string>
#include <vector>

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

private:
    struct Stream {
        std::string path;
        ScreenRect bounds;
    };
    MutterEventSink() = default;
    // Sends one call on the remote-desktop session; the answer is read and dropped later.
    template <class... Args>
    void notify(const char* member, const char* signature, Args... args);
    static int answered(sd_bus_message* reply, void* userdata, sd_bus_error* error);

    platform::linux_bus::BusPtr bus_;
    std::string remoteDesktopPath_;
    std::string screenCastPath_;
    std::vector<Stream> streams_;
    std::shared_ptr<MutterPointerScreen> screen_;
    std::set<uint32_t> heldButtons_;
    std::set<uint32_t> heldKeys_;
};

// The keysym of a Unicode character (Latin-1 as itself, the rest in the Unicode keysym range).
uint32_t keysymOfCharacter(char32_t character);

}  // namespace velkora
