#pragma once
// Filling one of this computer's windows to its monitor, and putting a filled one back where it was. The
// window is named by its number, owner and the catalog's title; it is checked against the window manager's
// list, refused in the cases the results name (gone or another window's, off screen, two alike, not a
// plain window, full screen, fixed in size, nothing to restore, moved since the fill, its monitor gone, no
// control), given its new frame, and watched until the frame comes to rest (six passes 0.1 s apart at
// most, ending once two in a row agree). A fill that moved the window remembers the frame it had before.
// Every request runs on one serial queue (labelled "drox.window.frame", made once by the program for its
// whole run), one at a time; its completion is called exactly once there.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "platform/desktop/HostWindowFrames.h"
#include "platform/desktop/HostWindows.h"
#include "wire/WireEnumerations.h"
#include "workspace/engine/windows/WindowFrameMemory.h"

namespace velkora {

class WindowFrameSetter {
public:
    static constexpr const char* kQueueLabel = "drox.window.frame";
    static constexpr Duration kSettlePass = std::chrono::milliseconds(100);
    static constexpr int kSettlePasses = 6;

    struct Desktop {
        std::shared_ptr<HostWindows> windows;
        std::shared_ptr<HostWindowFrames> frames;
        // Waits between two settle passes; empty: the thread sleeps.
        std::function<void(Duration)> wait;
        // Uptime in seconds, stamped on what the memory keeps; empty: the program's clock.
        std::function<double()> uptime;
    };
    struct Request {
        WindowFrameOp op = WindowFrameOp::fill;
        uint32_t windowID = 0;
        int32_t pid = 0;
        std::string title;  // empty: any title
        // Asked once, right before the frame is written; false gives `control`. Empty: always allowed.
        std::function<bool()> hasControl;
    };
    using Completion = std::function<void(WindowFrameResult)>;
    using Log = std::function<void(std::string_view)>;

    // The whole decision and change, on the calling thread.
    static WindowFrameResult change(const Desktop& desktop, const Request& request, WindowFrameMemory& memory);

    // Posts the change to `queue`; there it logs "workspace: fill window <n> on this computer: <result>" (or restore)
    // and calls `completion`.
    static void request(Desktop desktop, std::shared_ptr<Scheduler> queue, Request request,
                        std::shared_ptr<WindowFrameMemory> memory, Log log, Completion completion);
};

}  // namespace velkora
