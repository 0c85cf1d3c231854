#pragma once
// Tells a device that draws this computer's pointer itself where the pointer is: sampled at most every
// 8 ms, a "cursor" message goes out when its position on the captured monitor (rounded to 1/10000) or its
// visibility changes; when it leaves the monitor the device hears where it went, at most 30 times a
// second and only when it moved. While the screen content must be withheld nothing is sent, and the
// first sample afterwards always sends. A screen that tells of pointer moves is sampled only after one,
// while reports are held back (without reading the pointer), while a position off the monitor waits for
// its turn, and every 2 seconds for moves it does not tell of (a program warping it), unless it tells of
// every change; a still pointer then costs next to nothing. One that cannot tell is sampled every 8 ms. Runs on the session's queue; the timer holds the reporter weakly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "input/InputTargetMapper.h"
#include "wire/CursorWire.h"
#include "platform/input/PointerScreen.h"
#include "sender/pointer/SamplePacer.h"

namespace velkora {

class CursorReporter : public std::enable_shared_from_this<CursorReporter> {
public:
    class Host {
    public:
        virtual ~Host() = default;
        // The screen content may be shown (unlocked, or a lock-screen view runs).
        virtual bool contentAllowed() = 0;
        // The connection is ready and the session admitted.
        virtual bool reportsAllowed() = 0;
        // Whether the session posts the device's input, and where the device's pointer last was on the
        // captured monitor (as fractions; none when it never was there).
        virtual bool hasInjector() = 0;
        virtual std::optional<CursorReentryPoint> devicePointer() = 0;
        // The pointer, seen on the captured monitor, is where the device's pointer now is.
        virtual void notePointer(ScreenPoint point) = 0;
        virtual void sendCursorText(const std::string& text) = 0;
        virtual double uptimeSeconds() = 0;
        // In Window mode, where the pointer at `pointer` shows on the workspace picture: over a tile, off
        // the part of the active tile that shows, or (neither) not drawn. None: not in Window mode.
        struct WorkspaceCursor {
            std::optional<InputTargetMapper::PaneCursor> pane;
            std::optional<InputTargetMapper::OffPaneCursor> offPane;
        };
        virtual std::optional<WorkspaceCursor> workspaceCursor(ScreenPoint pointer) = 0;
    };

    static constexpr Duration kInterval = std::chrono::milliseconds(8);
    static constexpr Duration kRecheck = std::chrono::seconds(2);

    CursorReporter(std::shared_ptr<Scheduler> queue, std::shared_ptr<PointerScreen> screen, Host& host)
        : queue_(queue), screen_(std::move(screen)), host_(host),
          pacer_(std::make_shared<SamplePacer>(std::move(queue), kInterval,
                                               screen_ && screen_->tellsEveryChange() ? std::nullopt : std::optional(kRecheck))) {}
    ~CursorReporter();

    // Samples the pointer over monitor `display` now and then as above until stopped.
    void start(uint32_t display);
    void stop();
    // Forgets what was sent, so that the next sample, within 8 ms, sends the pointer again (a new
    // connection).
    void forgetSent() {
        last_ = LastSent{};
        lastPane_.reset();
        offPaneReported_ = false;
        offDisplay_.clear();
        pacer_->lookSoon();
    }

private:
    struct LastSent {
        double x = -1;
        double y = -1;
        bool visible = true;
    };
    void send(const std::string& fields);
    // True when the next sample must come within an interval: reports are held back for now, or a
    // position off the monitor waits for the 1/30 s between reports.
    bool sample();
    // Window mode: the pointer over a tile, off the active one, or hidden; the same throttles apply.
    bool sampleWorkspace(const Host::WorkspaceCursor& cursor);

    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<PointerScreen> screen_;
    Host& host_;
    uint32_t display_ = 0;
    LastSent last_;
    struct LastPane {
        double kx = 0;
        int rotation = 0;
    };
    std::optional<LastPane> lastPane_;  // the tile's scale and turn of the last report over a tile
    bool offPaneReported_ = false;
    OffDisplayCursorReports offDisplay_;
    uint64_t sequence_ = 0;
    std::shared_ptr<SamplePacer> pacer_;
};

}  // namespace velkora
