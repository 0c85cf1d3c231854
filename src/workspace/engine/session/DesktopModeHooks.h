#pragma once
// The two desktop modes a workspace engine keeps an eye on while it runs: a strip of staged windows that
// it keeps switched off, and a full-screen overview of every window during which it tells the device so.
// This desktop has neither; the stand-ins below report what a desktop without them reports: the strip
// off and not set up, holds that change nothing, and an overview that never opens.
#include <functional>
#include <memory>

namespace velkora {

class StageManagerCoordinating {
public:
    // Kept by the engine while it runs; giving it back lets the strip come back.
    using Hold = std::shared_ptr<void>;
    virtual ~StageManagerCoordinating() = default;
    // A new hold at once; `acted` is called (on any queue) once the strip was switched for it.
    virtual Hold acquire(std::function<void()> acted) = 0;
    virtual void release(Hold hold) = 0;
    virtual bool isOn() = 0;
    // The keyboard shortcuts that switch the strip are set up.
    virtual bool shortcutsReady() = 0;
    // The device asks for the strip on or off; `done` (on any queue) says whether it was switched. Without
    // a controller to ask it never is.
    virtual void requestSwitch(bool /*on*/, std::function<void(bool switched)> done) {
        if (done) done(false);
    }
};

class NoStageManager final : public StageManagerCoordinating {
public:
    Hold acquire(std::function<void()>) override { return std::make_shared<int>(0); }
    void release(Hold) override {}
    bool isOn() override { return false; }
    bool shortcutsReady() override { return false; }
};

class MissionControlMonitor {
public:
    using Watch = std::shared_ptr<void>;
    virtual ~MissionControlMonitor() = default;
    // Calls `changed` (on any queue) with each new state until the watch is given back; `openNow` says
    // whether the overview is open at the moment of the call.
    virtual Watch addWatcher(std::function<void(bool open)> changed, bool& openNow) = 0;
    virtual void removeWatcher(const Watch& watch) = 0;
};

class NoMissionControl final : public MissionControlMonitor {
public:
    Watch addWatcher(std::function<void(bool)>, bool& openNow) override {
        openNow = false;
        return std::make_shared<int>(0);
    }
    void removeWatcher(const Watch&) override {}
};

}  // namespace velkora
