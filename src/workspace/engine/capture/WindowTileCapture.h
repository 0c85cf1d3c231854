#pragma once
// One stream of one thing a workspace tile shows: a window, a sheet over it, or a whole display of the
// overview. It keeps only the newest complete frame for the compositor's next tick, health times for
// the engine's stall and pause checks, and lets the engine change size and frame rate of the running
// stream in place ("retune"). Whether to start, restart or give up is the engine's decision.
//
// Samples arrive on the output queue the creator names (by default one of the capture's own,
// "drox.workspace.tile"); start, stop and retune finish through callbacks on whatever thread completes
// them; the engine reads the state from its queue. A frame whose picture stays on the display server
// carries only its size and the server's name for it.
// Every shared field sits behind one lock that is never held across a call out. Late work of a stream
// that is no longer installed (samples, stop reports, retunes) is recognised by the stream's identity
// and dropped. A capture is never started again after `stop`; a restart makes a new one.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/capture/PixelBuffer.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/capture/WindowCapture.h"
#include "workspace/engine/capture/TileCaptureSettings.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

enum class TileRetuneKind : uint8_t { failed, applied, unchanged, coalesced, stopped };

struct TileRetuneOutcome {
    TileRetuneKind kind = TileRetuneKind::unchanged;
    int code = 0;  // the capture error's code when failed
    bool operator==(const TileRetuneOutcome& other) const {
        return kind == other.kind && (kind != TileRetuneKind::failed || code == other.code);
    }
};

class WindowTileCapture : public std::enable_shared_from_this<WindowTileCapture> {
public:
    static constexpr const char* kQueueLabel = "drox.workspace.tile";

    struct Frame {
        PixelBuffer pixels;
        WorkspaceRect content;                     // pixels of `pixels`, from the top left
        std::optional<WorkspaceSize> sourcePoints;  // the content's size in source points
        uint64_t serial = 0;  // new for every frame of every capture in this process, from 1
        // The picture stays on the display server under this name; `pixels` has only its size then.
        std::optional<uint32_t> serverPicture;
        std::function<std::optional<PixelBuffer>()> readPixels;  // of a picture on the server
        // The picture as pixels of ours: read from the server when it holds it, none when it cannot be.
        std::optional<PixelBuffer> picture() const;
    };

    // Times are uptime seconds of the capture's clock.
    struct Health {
        double startedAt = 0;
        std::optional<double> firstCompleteAt;
        std::optional<double> lastCompleteAt;
        std::optional<double> lastAnyAt;
        std::optional<WindowFrameStatus> lastStatus;
        int64_t completeFrames = 0;
        bool operator==(const Health&) const = default;
    };

    // Makes the stream for a configuration, delivering to `output` on `executor`; none when it cannot.
    using StreamMaker = std::function<std::shared_ptr<ScreenCaptureStream>(
        const ScreenCaptureConfiguration& configuration, WindowCaptureOutput output, std::shared_ptr<Executor> executor)>;
    using Completion = std::function<void(std::optional<Error>)>;
    // Applies a configuration to the running stream; every creator passes the stream's own update.
    using Reconfigure = std::function<void(ScreenCaptureStream& stream, const ScreenCaptureConfiguration& configuration,
                                           Completion done)>;
    static Reconfigure streamUpdate();

    // A window or a monitor of `service` as the thing to capture; a monitor's picture leaves the
    // `excluded` top-level windows out.
    static StreamMaker windowSource(std::shared_ptr<WindowCaptureService> service, uint32_t windowID);
    static StreamMaker displaySource(std::shared_ptr<WindowCaptureService> service, uint32_t displayID,
                                     std::vector<uint32_t> excluded = {});

    struct Collaborators {
        const Clock& clock;
        Reconfigure reconfigure;
        // Whether the privacy shield asks for the owner's password now; empty: never.
        std::function<bool()> ownerCheckInProgress;
        // Where samples are handled; empty: a serial queue of the capture's own.
        std::shared_ptr<Executor> outputQueue;
        // Whether the stream may leave its pictures on the display server (a server compositor draws them).
        bool picturesOnServer = false;
    };

    // Set once by the creator before `start`; each must hold the engine weakly. `onFrame` and `onStatus`
    // run on the output queue, `onStop` where the stream reports its end.
    struct Callbacks {
        std::function<void()> onFrame;                      // after each complete frame
        std::function<void(int code)> onStop;               // the installed stream stopped with an error
        std::function<void(WindowFrameStatus)> onStatus;    // the status changed to one other than complete
    };

    static std::shared_ptr<WindowTileCapture> create(std::string tileID, uint32_t windowID,
                                                     uint64_t assignmentGeneration, Collaborators collaborators);
    WindowTileCapture(const WindowTileCapture&) = delete;
    WindowTileCapture& operator=(const WindowTileCapture&) = delete;

    const std::string& tileID() const { return tileID_; }
    uint32_t windowID() const { return windowID_; }
    uint64_t assignmentGeneration() const { return assignmentGeneration_; }
    void setCallbacks(Callbacks callbacks);

    // Makes and starts the stream. `done` gets a cancellation error (ECANCELED) when a stop came before
    // the stream was installed or while it started (the new stream is stopped then), else the stream's
    // own start error, else nothing.
    void start(const StreamMaker& source, int64_t fps, double width, double height, Completion done);
    // Stops for good: clears the stream and the newest frame. `done` (may be empty) gets the stream's
    // stop error.
    void stop(Completion done = {});
    // Brings the running stream to the newest `requested` settings; `done` gets the outcome and how many
    // configurations were applied during the call. A second retune while one runs is `coalesced` at
    // once; the running one picks up newer requests before it ends.
    void retune(std::function<void(TileRetuneOutcome outcome, int64_t applied)> done);
    // A monitor's running stream leaves these top-level windows out from its next picture on.
    void excludeWindows(std::vector<uint32_t> windows);

    // What the engine reads and writes, each under the capture's lock.
    std::optional<Frame> latest() const;
    Health health() const;
    bool hasStream() const;
    bool stopRequested() const;
    std::optional<TileCaptureSettings> requested() const;
    std::optional<TileCaptureSettings> applied() const;
    void setRequested(const TileCaptureSettings& settings);

private:
    WindowTileCapture(std::string tileID, uint32_t windowID, uint64_t assignmentGeneration, Collaborators collaborators);
    void handleSample(uint64_t streamSerial, WindowCaptureSample sample);
    ScreenCaptureConfiguration configurationOf(const TileCaptureSettings& settings) const;
    void handleStopped(uint64_t streamSerial, const Error& error);
    struct RetuneRun;
    void retuneStep(const std::shared_ptr<RetuneRun>& run);

    const std::string tileID_;
    const uint32_t windowID_;
    const uint64_t assignmentGeneration_;
    const Clock& clock_;
    const Reconfigure reconfigure_;
    const std::function<bool()> ownerCheckInProgress_;
    const std::shared_ptr<Executor> outputQueue_;
    const bool picturesOnServer_;

    mutable std::mutex lock_;
    std::optional<Frame> latest_;
    Health health_;
    std::shared_ptr<ScreenCaptureStream> stream_;
    uint64_t streamSerial_ = 0;  // of the installed stream; 0 while none is
    uint64_t nextSerial_ = 1;
    bool stopRequested_ = false;
    std::optional<TileCaptureSettings> requested_;
    std::optional<TileCaptureSettings> applied_;
    bool applying_ = false;
    Callbacks callbacks_;
};

}  // namespace velkora
