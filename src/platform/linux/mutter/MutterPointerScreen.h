#pragma once
// The compositor's monitors for the input mapping, and where the pointer is as far as this program can
// know: the compositor tells no client where the pointer is, but a screen cast that carries the pointer as
// metadata says where it is on each picture, and the injector knows where it put it. Each of those that
// moves the pointer tells the watchers (from the capture's or the injector's queue), so a reader waits for
// a move instead of asking again and again. Any thread: the point is under a lock that is never held while a
// watcher runs.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ChangeListeners.h"
#include "platform/input/PointerScreen.h"

namespace velkora {

class MutterPointerScreen final : public PointerScreen {
public:
    std::optional<ScreenPoint> pointer() override;
    std::vector<ScreenMonitor> monitors() override;
    std::map<uint32_t, std::string> monitorNames() override;
    std::shared_ptr<void> watchChanges(std::function<void()> changed) override;

    // The injector put the pointer at `point`, or a screen cast saw it there (desktop pixels).
    void placed(ScreenPoint point);

private:
    std::mutex lock_;
    std::optional<ScreenPoint> last_;
    ChangeListeners watchers_;
};

// Where a screen cast's pointer metadata puts the pointer on the desktop: `at` is in the stream's pixels
// of a stream `streamWidth` x `streamHeight` that shows `monitor` (desktop pixels). None for a stream of no
// size or a monitor of none.
std::optional<ScreenPoint> desktopPointOfStreamPointer(ScreenPoint at, int streamWidth, int streamHeight,
                                                       const ScreenRect& monitor);

}  // namespace velkora
