#pragma once
// Where this computer's pointer is and which monitors it moves over, read fresh on every call. Any thread;
// a call may wait for one round trip to the display server.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays/ScreenGeometry.h"

namespace velkora {

struct ScreenMonitor {
    uint32_t id = 0;  // the display number sessions capture and inject on
    ScreenRect bounds;
    bool primary = false;  // the desktop's primary monitor, where the desktop tells which it is
};

class PointerScreen {
public:
    virtual ~PointerScreen() = default;
    // None when the display server cannot be asked.
    virtual std::optional<ScreenPoint> pointer() = 0;
    // Active monitors, by ascending id; empty when they cannot be listed.
    virtual std::vector<ScreenMonitor> monitors() = 0;
    // The names people know the active monitors by (the name the monitor reports about itself, else the
    // connector's); slower than `monitors`, so read only when names are wanted.
    virtual std::map<uint32_t, std::string> monitorNames() = 0;
    // Calls `changed` (from any thread; one call may stand for several changes) soon after the pointer
    // moved or the monitors changed, until the returned handle is dropped. None when this screen cannot
    // tell: then only reading the pointer again shows a move.
    virtual std::shared_ptr<void> watchChanges(std::function<void()> changed) {
        (void)changed;
        return nullptr;
    }
    // True when `watchChanges` tells of every move and monitor change, so that reading again without a
    // notice can find nothing new; false when some changes go untold (a program warping the pointer).
    virtual bool tellsEveryChange() const { return false; }
};

}  // namespace velkora
