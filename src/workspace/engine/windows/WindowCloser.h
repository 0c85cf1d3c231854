#pragma once
// Closing one of this computer's windows as its close button would, and watching what happens: the
// window goes, its program opens a dialog for it (a save prompt), or it stays. The window is found by
// what the catalog knows of it: its owner, title and frame. Every step of every close runs on one serial
// queue (labelled "drox.window.close", made once by the program for its whole run); a close's
// completion is called exactly once there, at once for a refusal, else from one of the checks made every
// 0.25 s after the request, the eighth ending it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "platform/desktop/HostWindows.h"
#include "wire/WireEnumerations.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

class WindowCloser {
public:
    static constexpr const char* kQueueLabel = "drox.window.close";
    static constexpr Duration kCheckSpacing = std::chrono::milliseconds(250);
    static constexpr int kChecks = 8;

    struct Request {
        int32_t pid = 0;
        std::string title;  // empty: the window is matched by frame alone
        WorkspaceRect frame;
        // Asked right before the window is asked to close; false gives `control`. Empty: always allowed.
        std::function<bool()> hasControl;
    };
    using Completion = std::function<void(WindowCloseResult)>;
    using Log = std::function<void(std::string_view)>;

    // Posts the close to `queue`. Gives `stale` when the listing cannot be read or no window matches,
    // `ambiguous` for several (both logged), `noButton` when the program takes no close request,
    // `stillOpen` when the request cannot be made or the window is still there at the last check,
    // `saveDialog` once a dialog of the window shows, `closed` once the window is gone.
    static void close(std::shared_ptr<HostWindows> windows, std::shared_ptr<Scheduler> queue, Request request, Log log,
                      Completion completion);
};

}  // namespace velkora
