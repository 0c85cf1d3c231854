#pragma once
// The sender-queue halves of a display capture start around the session's ticketed start: the
// preparation decides whether the start may go ahead for the admitted session and with which settings
// (or, with video and sound both off, keeps the session running without a stream and tells the receiver
// its state); the announcement tells the receiver what the committed stream shows and gives the user's
// status text. Both run on the session's queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Result.h"
#include "sender/capture/CaptureLifecycle.h"
#include "sender/capture/CaptureStream.h"
#include "sender/video/Codec.h"
#include "sender/capture/SenderDisplayTypes.h"
#include "sender/handshake/SessionFollow.h"

namespace velkora {

class Scheduler;
class SenderSession;
class SessionExtend;
class SessionMirrorReadiness;
class ShieldCaptureFilter;
class StartTrace;
struct SenderSessionFacts;
struct SenderSessionSelfBox;
class UserDefaults;

// What a capture start reads of its session and asks of it, besides following it to an admitted connection.
// Every call comes on the session's queue unless said otherwise.
class CaptureStartHost : public SessionFollow::Host {
public:
    // The host while its session lives, the session kept alive while the result is held; empty once the
    // session is gone. Any thread.
    using Reach = std::function<std::shared_ptr<CaptureStartHost>()>;
    virtual ~CaptureStartHost() = default;

    virtual Reach reach() const = 0;
    virtual const std::shared_ptr<Scheduler>& queue() const = 0;
    virtual void log(std::string_view line) const = 0;
    // Gives `text` to the session's owner as its status; on the main actor.
    virtual void showStatus(const std::string& text) = 0;
    // Tells the owner the session waits for its device (queue).
    virtual void reportWaiting() = 0;

    // ---- Admission (and what a follow asks) ----
    // The connection generation the session is admitted on, if it is.
    virtual std::optional<uint64_t> admittedGeneration() const = 0;
    // The generation of the application-ready connection, if one is.
    virtual std::optional<uint64_t> readyGeneration() const = 0;
    // A start for `generation` is no longer current (none: always stale). Any thread.
    virtual bool isStaleStart(std::optional<uint64_t> generation) const = 0;

    // ---- The capture ----
    // Generation, mode, accepted hello and video.
    virtual const SenderSessionFacts& facts() const = 0;
    // The session streams Mirror from now on (a Window session whose device has no window workspaces).
    virtual void fallBackToMirror() = 0;
    // Tells the device that no display could be added for it here, so it streams this screen instead.
    virtual void sendExtendUnavailable() = 0;
    virtual CaptureLifecycleState captureLifecycle() const = 0;  // any thread
    virtual bool hasCaptureStream() const = 0;
    // Takes the installed stream (if any) out of the session and stops it.
    virtual void stopCaptureStream() = 0;
    // The capture runs, also without a stream.
    virtual void markCaptureRunning() = 0;
    // The number of the capture the running stream belongs to. Any thread.
    virtual uint64_t captureGeneration() const = 0;
    // A new capture begins: frames of earlier streams are dropped, the frame held for a repeat with them.
    virtual void advanceCaptureGeneration() = 0;
    // Samples the pointer on `displayID` again from now on (with the local cursor, outside Window mode).
    virtual void restartCursorReports(uint32_t displayID) = 0;
    virtual bool localCursor() const = 0;
    virtual StreamQuality quality() const = 0;
    // The raster adaptive streaming plans for the capture (1.0 without a plan), and the display capture
    // that started: display `displayID`, a source of sourceWide x sourceHigh at the quality's scale,
    // captured at width x height.
    virtual double adaptiveRasterScale() const { return 1.0; }
    virtual void noteAdaptiveDisplayCapture(uint32_t /*displayID*/, int64_t /*sourceWide*/, int64_t /*sourceHigh*/,
                                            double /*qualityScale*/, int /*width*/, int /*height*/) {}
    virtual bool audioEnabled() const = 0;
    virtual bool desiredAudioEnabled() const = 0;
    virtual void setAudioEnabled(bool enabled) = 0;
    virtual int frameRateFor(int pixelsWide, int pixelsHigh) const = 0;
    // Recomputes the running capture's frame rate and applies it when it changed.
    virtual void applyFrameRate() = 0;
    // The capture just committed started at a raster adaptive streaming has planned away from meanwhile:
    // it is restarted at the planned one (or, under the lock screen, once the view ended).
    virtual void recheckAdaptiveRaster() = 0;
    // Which windows of the privacy shield captures leave out (none without a filter).
    virtual std::shared_ptr<ShieldCaptureFilter> shieldFilter() const = 0;
    // The session's ticketed start of the capture of `displayID` (see SenderSession::startDisplayCapture),
    // for the mode start of `claim` when it is one.
    virtual void startDisplayCapture(uint32_t displayID, DisplayCaptureSettings settings,
                                     std::function<void(std::optional<Error>)> done,
                                     std::vector<uint32_t> excludedWindows, std::optional<uint64_t> claim) = 0;
    // A Mirror, Extend or Window start claims its place as it begins (see CaptureOwnership::claim); a
    // claim is superseded once a later mode start claimed.
    virtual uint64_t claimCaptureStart() = 0;
    virtual bool captureClaimSuperseded(uint64_t claim) const = 0;
    // Posts the device's input to `displayID` from now on, releasing what the previous injector held.
    virtual void useInputDisplay(uint32_t displayID) = 0;
    // Resets the audio encoder on its own queue, after the sound already handed to it; `done` runs there
    // once the encoder is reset. Any thread.
    virtual void resetAudioEncoder(std::function<void()> done) = 0;

    // ---- What the receiver hears ----
    virtual void sendDisplayState(DisplayState state) = 0;
    virtual void sendDisplayModeState() = 0;
    virtual void sendAllowInputState() = 0;
    virtual void sendVideoState() = 0;
    virtual void sendAudioState() = 0;
    virtual void sendExtendShapeState() = 0;

    // ---- The start trace ----
    // Begins the trace of the start admitted on `generation` in `mode` ("mirror", "extend", "window");
    // it stays the session's trace until the next admitted start.
    virtual void beginStartTrace(std::string mode, uint64_t generation) = 0;
    // The session's current trace; none before its first admitted start. Any thread.
    virtual std::shared_ptr<StartTrace> startTrace() const = 0;

    // ---- The session's components a mode start hands over to ----
    virtual SessionMirrorReadiness& mirrorReadiness() = 0;
    virtual SessionExtend& extend() = 0;
};

// What the preparation decided for one start.
struct CaptureStartPlan {
    uint64_t sessionGeneration = 0;
    uint32_t displayID = 0;
    DisplayCaptureSettings capture;
};
// No stream is to run (video and sound are off); the status text for the user.
struct CaptureStartIdle {
    std::string status;
};
using CaptureStartPreparation = std::variant<CaptureStartPlan, CaptureStartIdle>;

namespace captureStart {

// Refuses with a cancellation (logging the stale line) unless the session is admitted and application
// ready for `expectedGeneration` (or for its current connection when none is expected); with a
// cancellation while the capture is paused or the session stopped, or when a mode start began after the
// one of `claim`; with code 6 beside a live stream.
// With video and sound off the session runs without a stream: a new capture generation begins and the
// pointer of `displayID` is reported again.
Result<CaptureStartPreparation> prepare(CaptureStartHost& host, const UserDefaults& defaults, uint32_t displayID,
                                        int pixelsWide, int pixelsHigh, std::optional<uint64_t> expectedGeneration,
                                        std::optional<uint64_t> claim = std::nullopt);

// After the stream of `plan` was committed: the receiver hears the display, mode, input, video, sound
// and shape state, the frame rate and the raster are checked again; the start is logged. Returns the
// user's status text.
std::string announceCommitted(CaptureStartHost& host, const CaptureStartPlan& plan);

// The owner's status of a started stream: "Mirroring to Tablet (2732×2048)". A device that says it is a
// computer (another computer's receiver role) reads as one.
std::string streamingStatus(CaptureMode mode, const std::optional<std::string>& deviceKind, int64_t pixelsWide, int64_t pixelsHigh);

// "startupStep: <step> ms=<whole milliseconds>", one step of a capture start and how long it took.
std::string startupStepLine(std::string_view step, Duration took);

// Hands `text` to the session's owner as its status, on the main actor, while the session lives. Any thread.
void postStatus(const CaptureStartHost::Reach& reach, std::string text);

// The whole start of the capture of one display: the preparation, the session's ticketed start and the
// announcement, with the user's status posted. The stream leaves out the privacy shield's windows (a
// listing is asked for only when it shows some), and the audio encoder is reset before it. `stage` (none:
// the session's current start trace, when it has one) hears "filterReady" (detail "excluded=<n>"),
// "streamStarted", "captureCommitted" and, when the start made an encoder, "encoderReady". The listing,
// the audio reset and the stream start are logged as startup steps with their times. Called on the
// session's queue; `done` runs once, on any thread. `claim`: that of the mode start this is part of;
// once a later mode start claimed, this one ends cancelled before its stream.
using StageReport = std::function<void(std::string_view stage, std::string_view detail)>;
void startDisplay(CaptureStartHost& host, const UserDefaults& defaults, uint32_t displayID, int pixelsWide,
                  int pixelsHigh, std::optional<uint64_t> expectedGeneration, StageReport stage,
                  std::function<void(Status)> done, std::optional<uint64_t> claim = std::nullopt);

}  // namespace captureStart

}  // namespace velkora
