#pragma once
// A Mirror session's capture rebuilt from scratch after this computer's screens woke: the old stream is
// let go, the capture listing is asked anew and written to the log display by display, the display to
// mirror is chosen again (the stored choice by its UUID, else automatically, the main display first while
// the lock-screen view is live) and, for the live admitted session, its capture starts. One run at a time,
// 0.75 s after it was asked for; a failed listing, a display not found or a failed start hand over to
// capture recovery. Every step logs a "wakeCapture: " line, up to the first captured and the first
// encoded frame of the new stream. Owns whether a run is asked for and whether one runs. Runs on the
// session's queue; reaches the session only through `Host`, and from later steps through its reach.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "sender/session/SenderSessionFacts.h"
#include "sender/video/Codec.h"

namespace velkora {

class CaptureRestartPaths;
class CaptureStream;
struct ScreenSample;
class SenderPipelineState;

class SessionWakeCapture {
public:
    static constexpr Duration kDelay = std::chrono::milliseconds(750);

    // What a wake capture asks of its session (queue).
    class Host {
    public:
        virtual ~Host() = default;
        virtual void assertOnQueue(const char* step) const = 0;
        virtual bool isStopped() const = 0;
        virtual void log(std::string_view line) = 0;
        // The pipeline's counters and the markers of a wake capture's first frames (behind their lock).
        virtual SenderPipelineState& pipelineState() = 0;
        // The frame held for replays is forgotten.
        virtual void forgetLastFrame() = 0;
        // Takes the installed stream out of the session's ownership (the capture generation stays).
        virtual std::shared_ptr<CaptureStream> letGoOfStream() = 0;
        virtual bool lockScreenViewLive() const = 0;
        // The admitted connection whose application handshake is done; nothing without one.
        virtual std::optional<uint64_t> readySessionGeneration() const = 0;
        // The display chosen to mirror by its UUID; nothing: chosen automatically.
        virtual std::optional<std::string> mirrorDisplayUUID() const = 0;
        virtual StreamQuality quality() const = 0;
        // Starts the capture of `displayID` for the admitted connection `sessionGeneration`; `done` once,
        // on any thread.
        virtual void startDisplayCapture(uint32_t displayID, int pixelsWide, int pixelsHigh,
                                         uint64_t sessionGeneration, std::function<void(Status)> done) = 0;
        // A running or resuming capture becomes recovering (other phases stay); true when it did or was.
        virtual bool enterRecovery() = 0;
        virtual void scheduleCaptureRecovery() = 0;
    };

    // This component while its session lives, the session kept alive while the result is held; empty once
    // the session is gone. Any thread.
    using Reach = std::function<std::shared_ptr<SessionWakeCapture>()>;

    SessionWakeCapture(const SenderSessionFacts& facts, Host& host, Reach reach, std::shared_ptr<Scheduler> queue,
                       std::shared_ptr<CaptureRestartPaths> paths);

    // Asks for a wake capture (Mirror mode only); a request while one waits or runs is coalesced.
    void schedule(const std::string& reason);
    // The frame path's reports while a new stream's first frames are awaited.
    void noteCapturedFrame(const ScreenSample& sample);
    void noteEncodedFrame(uint64_t captureGeneration);
    void noteEncoderRejected(uint64_t captureGeneration, int32_t status);

private:
    void trigger(const std::string& reason);
    void run(const std::string& reason);
    void start(uint32_t displayID, int pixelsWide, int pixelsHigh);
    void enterCaptureRecovery();
    void end();

    const SenderSessionFacts& facts_;
    Host& host_;
    Reach reach_;
    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<CaptureRestartPaths> paths_;
    bool scheduled_ = false;  // asked for, on its timer
    bool running_ = false;
};

}  // namespace velkora
