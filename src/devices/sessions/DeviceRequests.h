#pragma once
// What a device asks of this computer's settings for its session (main actor): another display mode,
// Window mode or mirrored display, video on or off, another streaming profile or priority. Mode and video
// requests go to the sessions' display modes and video switch; profile and priority requests are applied
// only while the streaming mode is custom and they change something, else the device is told again what
// is in force. A switch to Mirror that goes ahead leaves the device a lock-screen control hand-off when
// it qualifies; a refused one leaves none.
#include <memory>

#include "sender/control/SenderControlDispatch.h"

namespace velkora {

struct DeviceSession;
class LockScreenHandoffs;
class SenderDevices;
class SenderSettingsStore;

class DeviceRequests {
public:
    DeviceRequests(SenderDevices& devices, SenderSettingsStore& settings, LockScreenHandoffs& handoffs)
        : devices_(devices), settings_(settings), handoffs_(handoffs) {}

    // A request of `session`'s device; the session is current. Input and clipboard requests are not
    // handled here.
    void handle(const std::shared_ptr<DeviceSession>& session, const OwnerRequest& request);

private:
    void profile(DeviceSession& session, const OwnerRequest& request);
    void priority(DeviceSession& session, const OwnerRequest& request);

    SenderDevices& devices_;
    SenderSettingsStore& settings_;
    LockScreenHandoffs& handoffs_;
};

}  // namespace velkora
