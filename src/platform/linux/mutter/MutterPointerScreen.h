#pragma once
// The compositor's monitors for the input mapping, and where the pointer is as far as this program can
// know: the compositor tells no client where the pointer is, but a screen cast that carries the pointer as
// metadata says where it is on each picture, and the injector knows where it put it. Each of those that
// moves the pointer tells the watchers (from the capture's or the injector's queue), so a reader waits for
// a move instead of asking again and again. The monitors are read once over a session-bus connection kept
// for the purpose and read again only when the compositor says they changed (MonitorsChanged), which the
// watchers hear too; a read that fails is tried again at the next call. Any thread: the point and the
// monitors are under a lock that is never held while a watcher runs or the compositor is asked.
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

class SerialQueue;
struct MutterDisplayState;

class MutterPointerScreen final : public PointerScreen {
public:
    // `busAddress`: the session bus the compositor is on; the user's own when none.
    explicit MutterPointerScreen(std::optional<std::string> busAddress = std::nullopt);
    ~MutterPointerScreen() override;
    MutterPointerScreen(const MutterPointerScreen&) = delete;
    MutterPointerScreen& operator=(const MutterPointerScreen&) = delete;

    std::optional<ScreenPoint> pointer() override;
    std::vector<ScreenMonitor> monitors() override;
    std::map<uint32_t, std::string> monitorNames() override;
    std::shared_ptr<void> watchChanges(std::function<void()> changed) override;
    // The pointer is known only from what tells the watchers, and the monitors are read again only once
    // the compositor says they changed, which the watchers hear too.
    bool tellsEveryChange() const override { return true; }

    // The injector put the pointer at `point`, or a screen cast saw it there (desktop pixels).
    void placed(ScreenPoint point);

    struct Monitors;

private:
    // What the compositor last said of its monitors, asked first when nothing is known.
    std::shared_ptr<const MutterDisplayState> displayState();

    std::mutex lock_;
    std::optional<ScreenPoint> last_;
    std::shared_ptr<ChangeListeners> watchers_ = std::make_shared<ChangeListeners>();
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Monitors> monitors_;
};

// Where a screen cast's pointer metadata puts the pointer on the desktop: `at` is in the stream's pixels
// of a stream `streamWidth` x `streamHeight` that shows `monitor` (desktop pixels). None for a stream of no
// size or a monitor of none.
std::optional<ScreenPoint> desktopPointOfStreamPointer(ScreenPoint at, int streamWidth, int streamHeight,
                                                       const ScreenRect& monitor);

}  // namespace velkora
