#pragma once
// Rebuilding an Extend display when its geometry changes: the device turned or resized (a hello with new
// pixels), or its shape preference changed. A rebuild holds the capture-rebuild ownership for its whole
// run, so only one runs at a time: it stops the capture, resizes the display in place and restarts the
// capture, or rebuilds the display from scratch when that fails, and runs again while the newest hello or
// the shape plan moved on under it. Shape changes from the settings or from the device are stored for the
// device, shown, applied by such a rebuild, and answered with the shape state.
// Runs on the session's queue; the host's asynchronous steps answer on that queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "displays/virtual/ExtendDisplayShape.h"
#include "wire/CaptureMode.h"
#include "foundation/Result.h"
#include "sender/handshake/DeviceHello.h"

namespace velkora {

class UserDefaults;

// What a rebuild reads and changes of its session; every call comes on the session's queue.
class ExtendRebuildHost {
public:
    virtual ~ExtendRebuildHost() = default;
    virtual bool isStopped() const = 0;
    // The capture-rebuild ownership: granted when no rebuild holds it (a geometry rebuild asked for while an
    // adaptive restart holds it waits and is started by its end); released by `finishCaptureRebuild`.
    virtual bool beginGeometryRebuild() = 0;
    virtual void finishCaptureRebuild() = 0;
    virtual void bumpCaptureGeneration(bool clearHeldFrame) = 0;
    // Takes the live stream out of the capture ownership and stops it; `done` when the stop completed.
    virtual void stopCaptureStream(std::function<void()> done) = 0;
    virtual void invalidateEncoder() = 0;
    virtual void requestKeyframe() = 0;
    // Resizes the live Extend display to the hello's plan (recording it as the last attempted plan) and
    // restarts capture: true when that worked in place, false when the display must be rebuilt.
    virtual void resizeVirtualDisplay(const DeviceHello& hello, std::function<void(Result<bool>)> done) = 0;
    // Lets the Extend display go, then sets it up anew for `hello` and starts capture on it.
    virtual void releaseVirtualDisplay() = 0;
    virtual void setUpVirtualDisplay(const DeviceHello& hello, std::function<void(Status)> done) = 0;
    virtual std::optional<DeviceHello> lastHello() const = 0;
    // The device the connection's certificate proved (empty before there is one); its shape is kept
    // under this, never under the id its hello gives.
    virtual std::string peerID() const = 0;
    virtual std::optional<ExtendDisplayPlan> lastAttemptedPlan() const = 0;
    virtual CaptureMode mode() const = 0;
    virtual bool hasVirtualDisplay() const = 0;
    virtual ExtendDisplayShapePreference shapePreference() const = 0;
    virtual void setShapePreference(const ExtendDisplayShapePreference& preference) = 0;
    // The preference with the desktop size actually reached.
    virtual ExtendDisplayShapePreference effectiveShapePreference() const = 0;
    virtual void publishShape(const ExtendDisplayShapePreference& preference) = 0;
    virtual void sendExtendShapeState() = 0;
    virtual void publishStatus(std::string text) = 0;
    virtual void log(const std::string& line) = 0;
};

class ExtendReconfiguration : public std::enable_shared_from_this<ExtendReconfiguration> {
public:
    // `host` and `defaults` outlive the object; `defaults` keeps each device's shape.
    ExtendReconfiguration(ExtendRebuildHost& host, UserDefaults& defaults) : host_(host), defaults_(defaults) {}

    // Rebuilds for `hello` unless a rebuild runs (which picks the newest hello up itself) or the capture has
    // stopped for good. `then` runs once the rebuild ended, and at once when none was started.
    void reconfigure(DeviceHello hello, std::function<void()> then = {});
    // The plan for `hello`, taking the device's stored preference first when it has one.
    ExtendDisplayPlan extendPlan(const DeviceHello& hello);
    // A shape from the device ("extendShapeRequest") or from the settings (with the session's hello).
    void handleShapeRequest(const ExtendDisplayShapePreference& preference, const DeviceHello& hello);

private:
    void pass(DeviceHello hello);
    void fullRebuild(DeviceHello hello);
    void check(DeviceHello hello);
    void end();

    ExtendRebuildHost& host_;
    UserDefaults& defaults_;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace velkora
