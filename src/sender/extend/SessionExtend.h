#pragma once
// The Extend side of a session: the display made for the device beside this computer's own. It starts
// that display for an admitted connection, rebuilds it when the device's size or shape changes (resizing
// it in place, with a rollback, before it is made anew), and keeps what those share: the device's shape
// preference, the desktop size the display reached, the last plan a resize attempted and the identity
// offset of the device's displays. The display itself is the session's (its stop lets it go); the rebuild
// arbiter that keeps geometry rebuilds and raster restarts apart is the adaptive plans'. Runs on the
// session's queue; work that waits reaches the component again only while its session lives.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "displays/virtual/ExtendDisplayShape.h"
#include "displays/virtual/VirtualDisplay.h"
#include "foundation/Result.h"
#include "sender/video/DecodeCeiling.h"
#include "sender/handshake/DeviceHello.h"

namespace velkora {

class CaptureModeStarts;
class CaptureRestartPaths;
class DisplayConfiguration;
class Scheduler;
class UserDefaults;
struct SenderSessionFacts;
struct SenderStatusSink;

class SessionExtend {
public:
    // What the Extend side asks of its session; every call comes on the session's queue.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool stopped() const = 0;
        // A start for `generation` is no longer current (none: always stale).
        virtual bool isStaleStart(std::optional<uint64_t> generation) const = 0;
        virtual void postStatus(std::string text) = 0;
        virtual void log(std::string_view line) = 0;
        virtual void assertOnQueue(const char* step) const = 0;
        virtual void sendControl(const nlohmann::ordered_json& message) = 0;
        // The device the connection's certificate proved (empty before there is one): what its stored
        // Extend shape is kept under.
        virtual std::string peerID() const = 0;
        // The display the session holds (keeping it alive); null lets it go.
        virtual std::shared_ptr<VirtualDisplay> heldDisplay() const = 0;
        virtual void holdDisplay(std::shared_ptr<VirtualDisplay> display) = 0;
        // Posts the device's input to the display from now on, releasing what the previous injector held.
        virtual void useInputDisplay(uint32_t displayID) = 0;
        virtual int frameRateFor(int pixelsWide, int pixelsHigh) const = 0;
        // The raster adaptive streaming plans (1.0 without a plan), and the display capture a start made:
        // display `displayID`, a source of sourceWide x sourceHigh at the quality's scale, captured at
        // width x height.
        virtual double adaptiveRasterScale() const { return 1.0; }
        virtual void noteAdaptiveDisplayCapture(uint32_t /*displayID*/, int64_t /*sourceWide*/, int64_t /*sourceHigh*/,
                                                double /*qualityScale*/, int /*width*/, int /*height*/) {}
        // The capture raster for a display of that many pixels.
        virtual CaptureSize extendCaptureSize(int pixelsWide, int pixelsHigh) const = 0;
        // Starts capturing the display again at `size`; `done` once, on any thread.
        virtual void startDisplayCaptureAgain(uint32_t displayID, CaptureSize size, std::function<void(Status)> done) = 0;
        // The generation of the application-ready connection, if one is.
        virtual std::optional<uint64_t> readyGeneration() const = 0;
        // The rebuild arbiter's claim for a geometry rebuild, and its release (which runs later, on the queue).
        virtual bool beginGeometryRebuild() = 0;
        virtual void finishCaptureRebuild() = 0;
        // What a rebuild does to the running capture before the display changes.
        virtual void bumpCaptureGeneration(bool clearHeldFrame) = 0;
        virtual void stopCaptureStream() = 0;
        virtual void invalidateEncoder() = 0;
        virtual void requestKeyframe() = 0;
    };
    // The component while its session lives; empty once it is gone.
    using Reach = std::function<std::shared_ptr<SessionExtend>()>;
    struct Collaborators {
        std::shared_ptr<Scheduler> queue;                      // the session's queue
        std::shared_ptr<SenderStatusSink> statusSink;          // the owner's reports, on the main actor
        UserDefaults& defaults;                                // each device's shape and display places
        std::shared_ptr<CaptureRestartPaths> restarts;         // empty: a display is never resized in place
        std::shared_ptr<CaptureModeStarts> modeStarts;         // empty: a display is never made anew
        std::shared_ptr<DisplayConfiguration> displayConfiguration;  // the desktop's displays as they are now
        // Closes the test-pattern window of a display and shows a new one there; called on the main actor.
        // Empty: the pattern is never shown.
        std::function<void(uint32_t displayID)> reshowTestPatternWindow;
    };
    // What the session is to its displays: the device's name and serial, and its key in the registry.
    struct Identity {
        std::string endpointName;
        uint32_t displaySerial = 0;
        uint32_t baseIdentityOffset = 0;
        const void* registryOwner = nullptr;
        double captureScale = 1.0;  // the stream quality's capture scale
    };

    using Answer = std::function<void(std::optional<Error>)>;
    struct StartHooks {
        // Waits until the capture listing shows the display (up to 45 s); `done` once, on any thread.
        std::function<void(uint32_t displayID, Answer done)> waitForListed;
        // Starts the session's capture of the display; called on the session's queue while the session lives,
        // `done` once anywhere.
        std::function<void(uint32_t displayID, CaptureSize size, int frameRate, std::optional<uint64_t> generation,
                           Answer done)>
            startCapture;
        // Asks the capture listing (an answer up to 2 s old, within 30 s) which displays it shows; `listed`
        // runs only when it answered, on any thread. Empty: the listing is not asked.
        std::function<void(std::function<void(std::vector<uint32_t>)> listed)> listDisplays;
    };

    SessionExtend(const SenderSessionFacts& facts, Host& host, Collaborators collaborators, Identity identity,
                  ExtendDisplayShapePreference preference, Reach reach);
    ~SessionExtend();
    SessionExtend(const SessionExtend&) = delete;
    SessionExtend& operator=(const SessionExtend&) = delete;

    // Sets up the Extend display for `hello` and the connection `generation` (none for a rebuild) and starts
    // its capture; `done` runs once on the session's queue. Any thread.
    void start(DeviceHello hello, std::optional<uint64_t> generation, VirtualDisplay::Services displays,
               UserDefaults* defaults, StartHooks hooks, std::function<void(Status)> done);
    // Rebuilds the display for `hello` unless a rebuild runs (which picks the newest hello up); `then` runs
    // once the rebuild ended, at once when none started.
    void reconfigure(DeviceHello hello, std::function<void()> then = {});
    // The device's "extendShapeRequest": the shape is kept for the device and the display follows it.
    void applyShapeRequest(const ExtendDisplayShapePreference& preference);
    // Keeps the held display (its ID and remembered place) through `plan`: applies the new mode, waits until
    // the capture listing shows it at that size, checks it is usable and captures it; when it does not come
    // up, the previous mode goes back and is captured again. The answer says whether a capture runs on the
    // kept display (true) or the display must be made anew (false); a session that moved on (stopped, or
    // holding another display) ends it with a cancellation. The capture was stopped before; `done` runs once.
    void resize(const DeviceHello& hello, const ExtendDisplayPlan& plan, std::function<void(Result<bool>)> done);

    // The device's shape preference, and what a finished start leaves: that preference and the desktop size
    // the display reached.
    const ExtendDisplayShapePreference& shapePreference() const { return shapePreference_; }
    void recordShapeInForce(const ExtendDisplayShapePreference& preference, std::optional<ExtendDesktopSize> reached);
    // The preference with the desktop size the live Extend display reached.
    ExtendDisplayShapePreference effectiveShapePreference() const;
    // Tells a device of protocol 14 or later the shape in force ("extendShapeState").
    void sendShapeState();

private:
    class StartHost;
    class RebuildHost;
    struct ResizeAttempt;
    void publishShape(const ExtendDisplayShapePreference& preference);
    void beginStart(DeviceHello hello, std::optional<uint64_t> generation, VirtualDisplay::Services displays,
                    UserDefaults* defaults, StartHooks hooks, std::function<void(Status)> done);
    RebuildHost& rebuild();
    static void listedThenCapture(const std::shared_ptr<ResizeAttempt>& attempt, int pointsWide, int pointsHigh,
                                  std::function<void(Status)> then);
    static void rollBack(const std::shared_ptr<ResizeAttempt>& attempt);
    // A display made or resized anew shows the test pattern again, while the owner has it on.
    void showTestPattern(uint32_t displayID);
    // True when the component is gone or its session stopped, or it holds no display or another one.
    static bool superseded(const SessionExtend* extend, uint32_t displayID);

    const SenderSessionFacts& facts_;
    Host& host_;
    Collaborators services_;
    Identity identity_;
    Reach reach_;
    ExtendDisplayShapePreference shapePreference_;
    std::optional<ExtendDesktopSize> reachedDesktopSize_;
    std::optional<ExtendDisplayPlan> lastAttemptedPlan_;
    std::shared_ptr<RebuildHost> rebuild_;
};

}  // namespace velkora
