#pragma once
// Stills of an X server's windows and monitors through Composite and MIT-SHM, on a connection of its own
// used on its own serial queue. A window's frame, or for a monitor every top-level window, is redirected
// for the one picture: the covered parts are then drawn anew by their programs, and the picture is read
// once their drawing has settled (no new damage for a moment, at most a fraction of a second). A monitor's
// picture is composed from the windows' pixmaps bottom first, the ones left out skipped.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/StillCapture.h"

namespace velkora {

class SerialQueue;

class XCompositeStillCapture final : public StillCapture {
public:
    // `display` is ":N" (empty: $DISPLAY).
    explicit XCompositeStillCapture(std::string display);
    ~XCompositeStillCapture() override;
    XCompositeStillCapture(const XCompositeStillCapture&) = delete;
    XCompositeStillCapture& operator=(const XCompositeStillCapture&) = delete;

    void captureWindow(uint32_t windowID, Done done) override;
    void captureDisplay(uint32_t displayID, std::vector<uint32_t> leftOut, Done done) override;

    struct Core;  // the X objects, touched only on the queue

private:
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Core> core_;
};

}  // namespace velkora
