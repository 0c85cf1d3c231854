#pragma once
// Sends the device that draws this computer's pointer itself the pointer's picture: at most every 33 ms
// the current picture is read, and when it (or the captured monitor's width) changed since the last one
// sent it goes out as a "cursorImg" message with a PNG. A source that tells of new pictures is read only
// after one (or while reports are held back, and a second after a read that failed); one that cannot
// tell is read every 33 ms, and a platform with no source is never looked at. A PNG of 24 000 bytes or
// more is redrawn with its longer side at 96 pixels; one still too large is never sent. Points are pixels on this computer. While the screen
// content must be withheld no picture is read, so the first one afterwards is the current one. Runs on
// the session's queue; the timer holds the reporter weakly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "platform/capture/CursorImageSource.h"
#include "platform/input/PointerScreen.h"
#include "sender/pointer/CursorReporter.h"
#include "sender/pointer/SamplePacer.h"

namespace velkora {

class CursorImageReporter : public std::enable_shared_from_this<CursorImageReporter> {
public:
    static constexpr Duration kInterval = std::chrono::milliseconds(33);
    static constexpr Duration kRetry = std::chrono::seconds(1);  // after a read that failed
    static constexpr size_t kLargestPNG = 23999;
    static constexpr double kRedrawnSide = 96;

    CursorImageReporter(std::shared_ptr<Scheduler> queue, std::shared_ptr<CursorImageSource> source,
                        std::shared_ptr<PointerScreen> screen, CursorReporter::Host& host)
        : source_(std::move(source)), screen_(std::move(screen)), host_(host),
          pacer_(std::make_shared<SamplePacer>(std::move(queue), kInterval, std::nullopt)) {}
    ~CursorImageReporter();

    // Reads the picture shown over monitor `display` 33 ms from now and then as above until stopped; the
    // first picture after a start is always sent.
    void start(uint32_t display);
    void stop();
    // Forgets the picture sent, so that the next one read, within 33 ms, is sent (a new connection).
    void forgetSent() {
        lastHash_.reset();
        pacer_->lookSoon();
    }

private:
    // True when the next read must come within an interval: reports are held back for now.
    bool capture();

    std::shared_ptr<CursorImageSource> source_;
    std::shared_ptr<PointerScreen> screen_;
    CursorReporter::Host& host_;
    uint32_t display_ = 0;
    std::optional<uint64_t> lastHash_;
    std::shared_ptr<SamplePacer> pacer_;
};

// The "cursorImg" message for a picture with its PNG, shown on a monitor `displayWidth` x `displayHeight`.
std::string cursorImageMessage(const CursorPicture& picture, const std::vector<uint8_t>& png, double displayWidth,
                               double displayHeight);

}  // namespace velkora
