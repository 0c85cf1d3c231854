#pragma once
// The Extend display of one session start (or rebuild): plans its size from the device's hello and shape
// preference, finds an identity no other live session holds, creates the display (up to 8 tries for the
// first identity and 3 for each later one, 2 s apart), waits until the capture listing shows it and checks
// that it is usable, starts capturing it and, when the owner asked for it, puts the test pattern on it. An
// identity whose display never comes up usable counts as poisoned by saved system state: the next one is
// tried at once, and when it works the session moves its base offset there and reports it. Every step runs
// on the set-up's queue and first asks whether the start is still current; a start that is not ends with a
// cancellation and lets its display go.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "displays/virtual/ExtendDisplayShape.h"
#include "displays/virtual/VirtualDisplay.h"
#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "sender/video/DecodeCeiling.h"
#include "sender/handshake/DeviceHello.h"

namespace velkora {

class UserDefaults;

// What the set-up asks of its session; every call comes on the set-up's queue.
class ExtendSetupHost {
public:
    virtual ~ExtendSetupHost() = default;
    // True when the start for `generation` is no longer current (none: always stale).
    virtual bool isStaleStart(std::optional<uint64_t> generation) const = 0;
    // The owner's status text and the shape preference in force (both shown on the main actor).
    virtual void publishStatus(std::string text) = 0;
    virtual void publishShape(const ExtendDisplayShapePreference& preference) = 0;
    // A fresh identity came up after a poisoned one: the device's next sessions start at `offset`.
    virtual void reportIdentityBump(uint32_t offset) = 0;
    // The session holds `display` (keeping it alive) with its remembered-origin key; null lets it go.
    virtual void holdVirtualDisplay(std::shared_ptr<VirtualDisplay> display, std::optional<std::string> key) = 0;
    // Waits (up to 45 s, on a fresh listing) until the capture listing shows the display.
    virtual void waitForDisplayListed(uint32_t displayID, std::function<void(std::optional<Error>)> done) = 0;
    // Posts the device's input to the display from now on, releasing what the previous injector held.
    virtual void useInputDisplay(uint32_t displayID) = 0;
    virtual void startCapture(uint32_t displayID, CaptureSize size, int frameRate, std::optional<uint64_t> generation,
                              std::function<void(std::optional<Error>)> done) = 0;
    // Asks the capture listing (an answer up to 2 s old, within 30 s) which displays it shows; `listed` runs
    // only when the listing answered, on any thread.
    virtual void listShareableDisplays(std::function<void(std::vector<uint32_t>)> listed) = 0;
    // The set-up's last step, once the display is captured: the test pattern goes onto it when the owner
    // asked for one.
    virtual void showTestPattern(uint32_t displayID) = 0;
};

class ExtendDisplaySetup : public std::enable_shared_from_this<ExtendDisplaySetup> {
public:
    static constexpr Duration kRetryPause = std::chrono::seconds(2);
    static constexpr int kFirstIdentityAttempts = 8;
    static constexpr int kLaterIdentityAttempts = 3;

    struct Request {
        DeviceHello hello;
        std::optional<uint64_t> generation;  // none for a rebuild of a running session
        std::string endpointName;
        uint32_t displaySerial = 0;
        uint32_t baseIdentityOffset = 0;
        std::string peerID;                       // the device the certificate proved; its stored shape's key
        ExtendDisplayShapePreference preference;  // replaced by the device's stored one, when there is one
        double captureScale = 1.0;                // raster scale x quality scale
        std::function<int(CaptureSize)> frameRateFor;
        VirtualDisplayRegistry::ObjectKey owner = nullptr;  // the session
    };
    struct Outcome {
        uint32_t displayID = 0;
        ExtendDisplayPlan plan;
        double pixelsPerPoint = 1;  // the display's: what the desktop gives the receiver's stated scale
        ExtendDisplayShapePreference preference;
        uint32_t baseIdentityOffset = 0;
        CaptureSize captureSize;
        int frameRate = 0;
    };
    using Done = std::function<void(Result<Outcome>)>;

    // Steps (and `done`, once) run on `steps`; `services.queue` keeps the display's upkeep. `host` must
    // outlive the set-up.
    ExtendDisplaySetup(Request request, ExtendSetupHost& host, std::shared_ptr<Scheduler> steps,
                       VirtualDisplay::Services services, UserDefaults* defaults, Done done);
    void run();

private:
    void attempt();
    void attemptFailed();
    void listed(std::shared_ptr<VirtualDisplay> display, std::optional<Error> error);
    void nextCandidate(Error reason);
    bool stale();
    void finish(Result<Outcome> outcome);
    void log(const std::string& line) const;

    Request request_;
    ExtendSetupHost& host_;
    std::shared_ptr<Scheduler> steps_;
    VirtualDisplay::Services services_;
    UserDefaults* defaults_;
    Done done_;

    Outcome outcome_;
    std::string key_;
    std::string name_;
    PhysicalSize declared_;
    std::vector<uint32_t> candidates_;
    size_t candidate_ = 0;
    int attemptCount_ = 0;
    bool poisoned_ = false;
    Error storedError_;
};

}  // namespace velkora
