#pragma once
// The sender-queue halves of a display capture start around the session's ticketed start: the
// preparation decides whether the start may go ahead for the admitted session and with which settings
// (or, with video and sound both off, keeps the session running without a stream and tells the receiver
// its state); the announcement tells the receiver what the committed stream shows and gives the user's
// status text. Both run on the session's queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/Result.h"
#include "sender/CaptureStream.h"

namespace velkora {

class SenderSession;
struct SenderSessionSelfBox;
class UserDefaults;

// What the preparation decided for one start.
struct CaptureStartPlan {
    uint64_t sessionGeneration = 0;
    uint32_t displayID = 0;
    DisplayCaptureSettings capture;
};
// No stream is to run (video and sound are off); the status text for the user.
struct CaptureStartIdle {
    std::string status;
};
using CaptureStartPreparation = std::variant<CaptureStartPlan, CaptureStartIdle>;

namespace captureStart {

// Refuses with a cancellation (logging the stale line) unless the session is admitted and application
// ready for `expectedGeneration` (or for its current connection when none is expected); with a
// cancellation while the capture is paused or the session stopped; with code 6 beside a live stream.
Result<CaptureStartPreparation> prepare(SenderSession& session, const UserDefaults& defaults, uint32_t displayID,
                                        int pixelsWide, int pixelsHigh, std::optional<uint64_t> expectedGeneration);

// After the stream of `plan` was committed: the receiver hears the display, mode, input, video, sound
// and shape state; the start is logged. Returns the user's status text.
std::string announceCommitted(SenderSession& session, const CaptureStartPlan& plan);

// Hands `text` to the session's owner as its status, on the main actor, while the session lives.
void postStatus(const std::shared_ptr<SenderSessionSelfBox>& box, std::string text);

// The whole start of the capture of one display: the preparation, the session's ticketed start and the
// announcement, with the user's status posted. The stream leaves out the privacy shield's windows (a
// listing is asked for only when it shows some). `stage` hears "filterReady" (detail "excluded=<n>"),
// "streamStarted" and "captureCommitted". Called on the session's queue; `done` runs once, on any thread.
using StageReport = std::function<void(std::string_view stage, std::string_view detail)>;
void startDisplay(SenderSession& session, const UserDefaults& defaults, uint32_t displayID, int pixelsWide,
                  int pixelsHigh, std::optional<uint64_t> expectedGeneration, StageReport stage,
                  std::function<void(Status)> done);

}  // namespace captureStart

}  // namespace velkora
