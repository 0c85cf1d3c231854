#pragma once
// Sends the device that draws this computer's pointer itself the pointer's picture: every 33 ms the
// current picture is read, and when it (or the captured monitor's width) changed since the last one sent
// it goes out as a "cursorImg" message with a PNG. A PNG of 24 000 bytes or more is redrawn with its
// longer side at 96 pixels; one still too large is never sent. Points are pixels on this computer. While
// the screen content must be withheld no picture is read, so the first one afterwards is the current
// one. Runs on the session's queue; the timer holds the reporter weakly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "platform/CursorImageSource.h"
#include "platform/PointerScreen.h"
#include "sender/CursorReporter.h"

namespace velkora {

class CursorImageReporter : public std::enable_shared_from_this<CursorImageReporter> {
public:
    static constexpr Duration kInterval = std::chrono::milliseconds(33);
    static constexpr size_t kLargestPNG = 23999;
    static constexpr double kRedrawnSide = 96;

    CursorImageReporter(std::shared_ptr<Scheduler> queue, std::shared_ptr<CursorImageSource> source,
                        std::shared_ptr<PointerScreen> screen, CursorReporter::Host& host)
        : queue_(std::move(queue)), source_(std::move(source)), screen_(std::move(screen)), host_(host) {}
    ~CursorImageReporter();

    // Reads the picture shown over monitor `display` 33 ms from now and every 33 ms until stopped; the
    // first picture after a start is always sent.
    void start(uint32_t display);
    void stop();
    void capture();
    // Forgets the picture sent, so that the next one read is sent (a new connection).
    void forgetSent() { lastHash_.reset(); }

private:
    void tick();

    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<CursorImageSource> source_;
    std::shared_ptr<PointerScreen> screen_;
    CursorReporter::Host& host_;
    uint32_t display_ = 0;
    std::optional<uint64_t> lastHash_;
    Timer timer_;
};

// The "cursorImg" message for a picture with its PNG, shown on a monitor `displayWidth` x `displayHeight`.
std::string cursorImageMessage(const CursorPicture& picture, const std::vector<uint8_t>& png, double displayWidth,
                               double displayHeight);

}  // namespace velkora
