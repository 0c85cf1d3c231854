#pragma once
// The capture start of a Window-mode session. It lists this computer's displays and takes the carrier
// (the main display, else the first listed); when none is listed it waits for one, following the session
// up to twice when its connection changes during the wait. It then builds and starts the workspace engine
// for a canvas of the device's size and starts the carrier capture, which carries the session's sound
// and state while the engine composes the pictures. A carrier that fails to start takes the new engine
// with it. While the start runs, capture recovery leaves the capture to it.
//
// The carrier reattach starts only the carrier capture again (after video comes back, on resume, in
// recovery), on the main or first listed display at the stored hello's size; the engine stays.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/power/DisplayPower.h"
#include "platform/displays/MonitorListing.h"
#include "sender/video/Codec.h"
#include "sender/handshake/DeviceHello.h"
#include "sender/handshake/SessionFollow.h"
#include "sender/capture/ShareableContent.h"

namespace velkora {

class SessionWindowAudio;
class SessionWorkspace;
class UserDefaults;

class WindowModeStart : public std::enable_shared_from_this<WindowModeStart> {
public:
    // Sessions followed during one wait for a display, besides the start's own.
    static constexpr int kFollowLimit = 2;

    // What a Window-mode start asks of its session, on the sender queue.
    class Host {
    public:
        virtual ~Host() = default;
        // The session as a follow of it sees it: whether it stopped, which connection is ready.
        virtual SessionFollow::Host& follow() = 0;
        virtual bool isWakeRequestedByUser(uint64_t generation) const = 0;
        virtual void log(std::string_view line) = 0;
        virtual std::optional<DeviceHello> lastHello() const = 0;
        virtual StreamQuality quality() const = 0;
        // The pixels per point of a canvas for a device that states `statedScale`: what this desktop
        // gives a display of that device.
        virtual double canvasPixelsPerPoint(double statedScale) const = 0;
        virtual int frameRateFor(int pixelsWide, int pixelsHigh) const = 0;
        // The canvas capture started at width x height (adaptive streaming sizes its plans from it).
        virtual void noteCanvasCaptureStarted(int /*width*/, int /*height*/) {}
        virtual SessionWorkspace& workspace() = 0;
        virtual SessionWindowAudio& windowAudio() = 0;
        // The whole start of the carrier capture of `displayID` (for connection `generation` when given, as
        // the mode start of `claim` when it is one); `done` runs once, on any thread.
        virtual void startCarrier(const UserDefaults& defaults, uint32_t displayID, int pixelsWide, int pixelsHigh,
                                  std::optional<uint64_t> generation, std::optional<uint64_t> claim,
                                  std::function<void(Status)> done) = 0;
        // Hands `text` to the session's owner as its status, on the main actor, while the session lives.
        virtual void postStatus(std::string text) = 0;
    };
    // The session while it lives, kept alive while the result is held; empty once it is gone. Any thread.
    using Reach = std::function<std::shared_ptr<Host>()>;

    struct Services {
        std::shared_ptr<ShareableContent> content;
        const UserDefaults* defaults = nullptr;
        // The screen's power; none: it never reads dark and cannot be lit.
        std::shared_ptr<DisplayPower> displayPower;
        // This computer's install ID, when it has one; it is never created here.
        std::function<std::optional<std::string>()> installID;
    };
    using Done = std::function<void(Status)>;

    // Starts Window mode for the admitted connection `generation`, whose hello is `hello`, as the mode
    // start of `claim` when it is one; `done` runs once on the sender queue. Any thread.
    static void start(Reach session, std::shared_ptr<Scheduler> queue, Services services, DeviceHello hello,
                      uint64_t generation, Done done, std::optional<uint64_t> claim = std::nullopt);
    // Starts the carrier capture again; `done` runs once, on any thread. Any thread.
    static void reattachCarrier(Reach session, std::shared_ptr<Scheduler> queue, Services services, Done done);

    WindowModeStart(Reach session, std::shared_ptr<Scheduler> queue, Services services, DeviceHello hello,
                    uint64_t generation, Done done, std::optional<uint64_t> claim = std::nullopt);

private:
    class Readiness;
    std::shared_ptr<Host> session() const;
    void log(const std::string& line) const;
    void run();
    void listed(std::optional<MonitorDescription> carrier);
    void waitForDisplay();
    void afterWait(Result<std::optional<MonitorDescription>> waited);
    void followSession();
    void startEngineAndCarrier(const MonitorDescription& carrier);
    void finish(Status status);

    Reach session_;
    std::shared_ptr<Scheduler> queue_;
    Services services_;
    DeviceHello hello_;
    uint64_t generation_;
    std::optional<uint64_t> claim_;
    Done done_;
    Instant started_{};
    int follows_ = 0;
};

}  // namespace velkora
