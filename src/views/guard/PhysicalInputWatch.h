#pragma once
// Watches this computer's own keyboard and pointer through XInput 2 raw events on a connection of its
// own: key presses, button presses (the wheel included) and motion from any device but an XTEST one. A
// device's input reaches this desktop through XTEST, so it never counts. Main thread only.
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QSocketNotifier;
struct xcb_connection_t;

namespace velkora {

class PhysicalInputWatch final : public QObject {
public:
    // Watches X display `display` (empty: $DISPLAY); null when it has no XInput 2.
    static std::unique_ptr<PhysicalInputWatch> open(const std::string& display, std::function<void()> onInput);
    ~PhysicalInputWatch() override;

    // Judges one event (an xcb_generic_event_t) of the watch's connection; true when it was this
    // computer's own input, which is then reported.
    bool handle(const void* event);

private:
    PhysicalInputWatch(xcb_connection_t* connection, uint8_t opcode, std::function<void()> onInput);
    void readEvents();
    bool fromThisComputer(uint16_t sourceDevice);

    xcb_connection_t* connection_;
    uint8_t opcode_;
    std::function<void()> onInput_;
    QSocketNotifier* notifier_ = nullptr;
    std::map<uint16_t, bool> ownDevices_;  // device -> its input is this computer's own; cleared when devices change
};

}  // namespace velkora
