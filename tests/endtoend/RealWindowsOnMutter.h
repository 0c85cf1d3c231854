#pragma once
// Real windows the owner of a GNOME Wayland desktop shares with a device: each an ordinary window of the
// Wayland test client (its scene at a counter of its own), recorded by the compositor as a window screen
// cast of its own (MutterWindowRecording, the streams GNOME's portal backend hands out: the window's
// monitor's size, the window's part marked), and handed out by the desktop portal's stand-in backend
// playing the owner's choice, at the size the compositor tells of the stream as GNOME's backend does. The
// owner's stop at the desktop ends the recordings, then the portal's sessions; a window that closes takes
// its recording (and its stream) along while its portal session stays.
// Tests that use it link libsystemd, libpipewire and the platform library.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EndToEndRig.h"
#include "WaylandSceneImage.h"
#include "support/ChildProcess.h"
#include "support/HeadlessMutter.h"
#include "support/MutterWindowRecording.h"
#include "support/StandInPortal.h"

namespace velkora::testing {

struct RealWindow {
    std::string title;
    int width = 0;
    int height = 0;
    uint32_t counter = 0;  // the scene's
    uint32_t windowID = 0;  // the number the program names it by (its stream's id)
    int resizedWidth = 0;  // the size `resize` gives it; 0: it keeps its size
    int resizedHeight = 0;
};

class RealWindowsOnMutter {
public:
    // The windows opened on `desktop` one after another, each recorded while it has the focus (the
    // compositor gives it to the window it shows last); the portal and its folders in `folder`.
    RealWindowsOnMutter(const HeadlessMutter& desktop, const std::filesystem::path& folder, std::vector<RealWindow> windows)
        : desktop_(desktop), windows_(std::move(windows)), clients_(windows_.size()), recordings_(windows_.size()) {
        for (size_t i = 0; i < windows_.size(); ++i)
            if (!openAndRecord(i)) return;
        portal_ = std::make_unique<StandInPortal>(desktop.bus(), folder, StandInPortalScript{.sourceTypes = 1 | 2, .streams = streams()},
                                                  desktop.pipewire().runtime());
    }
    RealWindowsOnMutter(const RealWindowsOnMutter&) = delete;
    RealWindowsOnMutter& operator=(const RealWindowsOnMutter&) = delete;

    // Whether every window is recorded and the portal came up.
    bool up() const { return portal_ && portal_->up(); }
    StandInPortal& portal() { return *portal_; }
    const std::vector<RealWindow>& windows() const { return windows_; }
    ChildProcess& client(size_t index) { return *clients_[index]; }
    // What the window shows, as RGB.
    Image picture(size_t index) const {
        const RealWindow& window = windows_[index];
        return waylandSceneImage(window.width, window.height, window.counter);
    }

    // The owner stops the sharing at the desktop: the compositor ends the recordings, then the portal its
    // sessions, as GNOME's backend closes a session once the compositor closed its own.
    void ownerStops() {
        for (auto& recording : recordings_)
            if (recording) recording->stop();
        portal_->closeSessions();
    }
    // The window closes; the compositor ends its recording with it.
    void close(size_t index) {
        if (!clients_[index]) return;
        clients_[index]->signal(SIGTERM);
        clients_[index]->waitForExit(std::chrono::seconds(5));
    }
    // The window takes its other size (as a person resizes it); it shows the same scene at that size.
    // Whether it came to that size.
    bool resize(size_t index) {
        RealWindow& window = windows_[index];
        if (window.resizedWidth <= 0) return false;
        const std::string ready = "ready " + std::to_string(window.resizedWidth) + "x" + std::to_string(window.resizedHeight);
        clients_[index]->signal(SIGUSR2);
        if (!clients_[index]->waitForOutput(ready, std::chrono::seconds(10))) return false;
        std::swap(window.width, window.resizedWidth);
        std::swap(window.height, window.resizedHeight);
        return true;
    }
    // Every window opened and recorded anew, and the owner's next choice shares those recordings (the
    // owner sharing the windows again after a stop). Whether each was recorded.
    bool shareAnew() {
        for (size_t i = 0; i < windows_.size(); ++i) close(i);
        for (size_t i = 0; i < windows_.size(); ++i)
            if (!openAndRecord(i)) return false;
        portal_->script([&](StandInPortalScript& s) { s.streams = streams(); });
        return true;
    }

private:
    bool openAndRecord(size_t index) {
        using namespace std::chrono_literals;
        const RealWindow& window = windows_[index];
        std::vector<std::string> command{WAYLAND_TEST_CLIENT, "--window", std::to_string(window.width) + "x" + std::to_string(window.height),
                                         "--title", window.title, "--counter", std::to_string(window.counter)};
        if (window.resizedWidth > 0)
            command.insert(command.end(), {"--resized", std::to_string(window.resizedWidth) + "x" + std::to_string(window.resizedHeight)});
        clients_[index] = std::make_unique<ChildProcess>(command, desktop_.environment());
        if (!clients_[index]->waitForOutput("ready ", 10s)) return false;
        // The compositor gives the focus to a window once it is shown (with no keyboard of its own yet, a
        // compositor without a screen tells the window nothing of it).
        std::this_thread::sleep_for(500ms);
        recordings_[index] = std::make_unique<MutterWindowRecording>(desktop_.bus());
        return recordings_[index]->ok();
    }
    std::vector<StandInStream> streams() const {
        std::vector<StandInStream> out;
        for (size_t i = 0; i < windows_.size(); ++i)
            if (recordings_[i])
                out.push_back({.nodeID = recordings_[i]->nodeID(), .width = recordings_[i]->size().first,
                               .height = recordings_[i]->size().second, .id = std::to_string(windows_[i].windowID)});
        return out;
    }

    const HeadlessMutter& desktop_;
    std::vector<RealWindow> windows_;
    std::vector<std::unique_ptr<ChildProcess>> clients_;
    std::vector<std::unique_ptr<MutterWindowRecording>> recordings_;
    std::unique_ptr<StandInPortal> portal_;
};

}  // namespace velkora::testing
