#pragma once
// Stills of the windows the owner shared through the desktop portal, for a device's picker: each is the
// first picture of the window's own tile stream (its part of the stream, at its own size), the stream
// opened for it and closed again, so that a card shows its window before the window is added anywhere.
// One still is taken at a time, each waiting a few seconds at most for its picture; a window no live
// share holds has none. Monitors get no still here: a monitor is no window the owner chose to share.
#include <deque>
#include <memory>
#include <mutex>

#include "platform/capture/StillCapture.h"
#include "platform/capture/WindowCapture.h"

namespace velkora {

class SerialQueue;

class PortalWindowStills final : public StillCapture {
public:
    // `windows` makes the shared windows' streams (PortalWindowCaptureService).
    explicit PortalWindowStills(std::shared_ptr<WindowCaptureService> windows);
    ~PortalWindowStills() override;

    void captureWindow(uint32_t windowID, Done done) override;
    void captureDisplay(uint32_t displayID, std::vector<uint32_t> leftOut, Done done) override;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace velkora
