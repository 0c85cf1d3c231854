#pragma once
// What a session does with adaptive streaming's decisions: a new frame rate at once, an encoder rebuild,
// or a raster change. A capture whose stream takes new sizes live keeps running through a raster change:
// it is updated to the new size and only its encoder is made again; any other is restarted, stopped and
// started again at the new size. While the lock screen is shown nothing is applied; the most expensive
// path asked for meanwhile waits for the view to end.
// Raster restarts and geometry rebuilds (the Extend display rebuilt for a new device size) never run at
// the same time: the rebuild arbiter kept here gives the capture to one of them and starts the refused
// one when the running one finishes. Everything here runs on the session's queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "sender/media/AdaptiveApplyPath.h"
#include "sender/capture/CaptureRebuildArbiter.h"

namespace velkora {

class Scheduler;
class SenderMediaPipeline;
struct DeviceHello;
struct Error;
struct SenderSessionFacts;

class SessionAdaptivePlans {
public:
    // What the plans ask of their session; every call comes on the session's queue.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool stopped() const = 0;
        virtual bool lockScreenShown() const = 0;
        // Recomputes the running capture's frame rate; applies it when it changed or when forced.
        virtual void applyFrameRate(bool force) = 0;
        // Gives the running capture the planned raster's size without stopping it and makes the encoder
        // again at that size; `then` runs on the queue once that ended. False, with nothing done, when the
        // capture's size is fixed at its start: only a restart gives it another.
        virtual bool resizeCaptureLive(std::function<void()> then) = 0;
        // Forgets the held frame, stops the capture stream (a new capture generation begins), drops the
        // encoder and asks for a key frame: what a raster restart does before it starts the capture again.
        virtual void dropCaptureForRestart() = 0;
        virtual uint32_t captureDisplayID() const = 0;
        virtual void scheduleCaptureRecovery() = 0;
        // Rebuilds the Extend display for `hello` (a geometry rebuild the arbiter handed the capture to).
        virtual void reconfigureExtendDisplay(const DeviceHello& hello) = 0;
        virtual void log(std::string_view line) = 0;
        virtual void assertOnQueue(const char* step) const = 0;
    };
    // The plans while their session lives; empty once it is gone.
    using Reach = std::function<std::shared_ptr<SessionAdaptivePlans>()>;
    struct Collaborators {
        std::shared_ptr<Scheduler> queue;             // the session's queue
        SenderMediaPipeline& media;                   // the capture's ownership, lifecycle and restarts
        std::shared_ptr<AdaptiveRasterPlan> adaptive;  // empty: no raster restart is ever due
        double qualityScale = 1.0;                    // the stream quality's capture scale
    };

    SessionAdaptivePlans(const SenderSessionFacts& facts, Host& host, Collaborators collaborators, Reach reach);

    void apply(AdaptiveApplyPath path);
    // The lock-screen view ended: the path deferred meanwhile is applied now.
    void applyDeferred();
    // A capture was just committed: when the plan moved to another raster while it started (outside
    // Window mode), it is restarted at the planned one (true). While the lock screen is shown the
    // restart waits for the view to end (false, as when nothing is due).
    bool recheckRaster();
    // The session stops: a path that waited for the lock screen is dropped.
    void dropDeferred() { lockScreenDeferral_ = AdaptiveApplyPath::none; }
    // The geometry rebuild's claim of the capture; false once the session stopped.
    bool claimGeometryRebuild();
    // The running rebuild ended: the capture goes to the refused one, which starts now.
    void finishCaptureRebuild();
    // A geometry rebuild that cannot run (not Extend, or stopped): when the capture was handed to it, the
    // next one gets it.
    void passOnGeometryRebuild();

private:
    // Posts the raster change (live or a restart); it first claims the capture.
    void startRasterRestart();
    void restartForAdaptiveRaster();
    bool claimAdaptiveRasterRestart();
    bool captureNeedsRestart();
    void rasterRestartFailed(const Error& error);
    // Posts the hand-over of the arbiter at the end of a raster restart.
    static void release(const Reach& reach, Scheduler& queue);

    const SenderSessionFacts& facts_;
    Host& host_;
    std::shared_ptr<Scheduler> queue_;
    SenderMediaPipeline& media_;
    std::shared_ptr<AdaptiveRasterPlan> adaptive_;
    double qualityScale_;
    Reach reach_;
    CaptureRebuildArbiter rebuilds_;
    AdaptiveApplyPath lockScreenDeferral_ = AdaptiveApplyPath::none;
};

}  // namespace velkora
