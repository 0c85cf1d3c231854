#pragma once
// Tells a device that draws this computer's pointer itself where the pointer is: sampled every 8 ms, a
// "cursor" message goes out when its position on the captured monitor (rounded to 1/10000) or its
// visibility changes; when it leaves the monitor the device hears where it went, at most 30 times a
// second and only when it moved. While the screen content must be withheld nothing is sent, and the
// first sample afterwards always sends. Runs on the session's queue; the timer holds the reporter weakly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "wire/CursorWire.h"
#include "foundation/Executor.h"
#include "platform/PointerScreen.h"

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
    };

    static constexpr Duration kInterval = std::chrono::milliseconds(8);

    CursorReporter(std::shared_ptr<Scheduler> queue, std::shared_ptr<PointerScreen> screen, Host& host)
        : queue_(std::move(queue)), screen_(std::move(screen)), host_(host) {}
    ~CursorReporter();

    // Samples the pointer over monitor `display` now and every 8 ms until stopped.
    void start(uint32_t display);
    void stop();
    void sample();
    // Forgets what was sent, so that the next sample sends the pointer again (a new connection).
    void forgetSent() {
        last_ = LastSent{};
        offDisplay_.clear();
    }

private:
    struct LastSent {
        double x = -1;
        double y = -1;
        bool visible = true;
    };
    void send(const std::string& fields);
    void tick();

    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<PointerScreen> screen_;
    Host& host_;
    uint32_t display_ = 0;
    LastSent last_;
    OffDisplayCursorReports offDisplay_;
    uint64_t sequence_ = 0;
    Timer timer_;
};

}  // namespace velkora
