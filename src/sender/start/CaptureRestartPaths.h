#pragma once
// The ways a running session starts its capture again after it let the stream go (a resume, a restart
// at another raster, a resized Extend display): wait until the capture listing shows a display, start the
// capture of a display for the session's admitted connection, choose the mirrored display again and
// capture it, or restart the Window-mode carrier. The program's backends are built in src/app; tests
// pass scripted ones.
#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/displays/MonitorListing.h"

namespace velkora {

class CaptureStartHost;

class CaptureRestartPaths {
public:
    using Done = std::function<void(Status)>;
    virtual ~CaptureRestartPaths() = default;

    struct ListingWait {
        uint32_t displayID = 0;
        // When present, the display counts only once the listing shows it with these pixels.
        std::optional<std::pair<int, int>> expectedPixels;
        Duration limit = std::chrono::seconds(45);
        // True once the wait is moot; it then ends with a cancellation.
        std::function<bool()> abandoned;
    };
    // `done` runs once, on any thread.
    virtual void waitForDisplayListed(ListingWait wait, Done done) = 0;
    // Starts the capture of `displayID` at `pixelsWide` x `pixelsHigh` for the admitted connection
    // `expectedGeneration` (none: the current one) and announces it once committed. Called on the session's
    // queue; `done` once, on any thread.
    virtual void startDisplayCapture(CaptureStartHost& host, uint32_t displayID, int pixelsWide, int pixelsHigh,
                                     std::optional<uint64_t> expectedGeneration, Done done) = 0;
    // One display of the capture listing, with its persistent UUID when it has one and whether it is one
    // of the program's own virtual displays.
    struct ListedDisplay {
        MonitorDescription monitor;
        std::optional<std::string> uuid;
        bool programDisplay = false;
    };
    using Listing = Result<std::vector<ListedDisplay>>;
    // The capture listing in its order: an answer at most 2 s old, else a new one within 30 s. `done` once,
    // on any thread.
    virtual void listDisplays(std::function<void(Listing)> done) = 0;
    // Chooses the display to mirror again (`preferred` while it is listed) and captures it. Called on the
    // session's queue; `done` once, on any thread.
    virtual void restartMirror(CaptureStartHost& host, std::optional<uint32_t> preferred, Done done) = 0;
    // Restarts the Window-mode carrier capture. Called on the session's queue; `done` once, on any thread.
    virtual void reattachWindowCarrier(CaptureStartHost& host, Done done) = 0;
};

}  // namespace velkora
