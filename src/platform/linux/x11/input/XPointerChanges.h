#pragma once
// What an X server says of the pointer, read on a connection of its own as the server sends it: moves
// (XInput 2 raw motion of every master pointer), a new pointer picture (XFixes cursor notify) and monitor
// changes (RandR screen, CRTC and output changes), each passed on to those who listen. A monitor change
// is told to both kinds of listener, as it moves the pointer on its monitor and changes the monitor's size.
// A move no device made (a warp by a program) sends no raw motion, so it is not told.
// Thread contract: any thread; listeners are called on the watch's own queue.
#include <memory>
#include <string>

#include "foundation/Result.h"
#include "platform/ChangeListeners.h"

namespace velkora {

class XPointerChanges : public std::enable_shared_from_this<XPointerChanges> {
public:
    // Fails when the server cannot be reached, or tells of neither moves nor pictures. `display` empty:
    // $DISPLAY.
    static Result<std::shared_ptr<XPointerChanges>> open(const std::string& display);
    ~XPointerChanges();

    // None when the server does not tell of that kind of change.
    std::shared_ptr<void> watchMoves(std::function<void()> changed);
    std::shared_ptr<void> watchPictures(std::function<void()> changed);

    struct Watch;

private:
    explicit XPointerChanges(std::unique_ptr<Watch> watch);
    void start();
    void wait();
    void readEvents();

    std::unique_ptr<Watch> watch_;
    ChangeListeners moves_;
    ChangeListeners pictures_;
};

}  // namespace velkora
