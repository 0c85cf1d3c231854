#pragma once
// What the receiver's video window offers a receiver session: the sink its display layer paints into,
// and the window's reactions to the stream. Main actor, except `pictureSink` whose sink is called from
// the display layer's queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "input/PointerInput.h"
#include "platform/session/ScreenPrivacy.h"
#include "receiver/media/VideoPictureSink.h"

namespace velkora {

class StreamDiagnosticsRecorder;

class ReceiverInputController;
struct PerfStats;

struct ReceiverCursorImage {
    std::vector<uint8_t> png;  // the sender's cursor picture
    double anchorX = 0, anchorY = 0;  // hot spot as a fraction of the image, origin top left
    double normalizedWidth = 0, normalizedHeight = 0;  // image size as a fraction of the stream's picture
};

// A rectangle in fractions of the picture, origin top left (points are `NormalizedPoint`).
struct NormalizedRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const NormalizedRect&) const = default;
};

// Where to point while the sender's pointer is not on the shown display: the pointer itself (each
// coordinate within -64...64), the pane of a workspace that holds it, or the point on this display where
// control comes back.
struct CursorLocatorTarget {
    NormalizedPoint point;
    std::optional<NormalizedRect> pane;
    std::optional<NormalizedPoint> resume;
    bool operator==(const CursorLocatorTarget&) const = default;
};

// The pointer's size inside a workspace pane, relative to the picture, and the pane's rotation.
struct CursorPaneSize {
    double width = 0, height = 0;
    int rotation = 0;
    bool operator==(const CursorPaneSize&) const = default;
};

class ReceiverVideoOutput {
public:
    virtual ~ReceiverVideoOutput() = default;
    virtual std::shared_ptr<VideoPictureSink> pictureSink() = 0;
    // A picture is being streamed (true) or has stopped.
    virtual void setStreamActivity(bool streaming) = 0;
    // The stream's picture size; 0 x 0 before the first picture of a connection.
    virtual void setVideoSize(int width, int height) = 0;
    // The sender's pointer, in fractions of the picture (origin top left).
    virtual void setCursor(double x, double y, bool visible) = 0;
    virtual void setCursorImage(const ReceiverCursorImage& image) = 0;
    // Where the locator points while the pointer is elsewhere; none: it hides.
    virtual void setCursorOffDisplay(const std::optional<CursorLocatorTarget>& target) { (void)target; }
    // The sender shows its windows one by one ("window" display mode): the echoed pointer hides.
    virtual void setWindowMode(bool windowMode) { (void)windowMode; }
    // The receiver stops: the window goes at once, without recording a full-screen choice.
    virtual void closeVideoWindow() = 0;
    // Where the window's pointer, wheel and key events go while a receiver session runs; none when it ends.
    virtual void setInputController(ReceiverInputController* input) { (void)input; }
    // The sender's screen while it is not unlocked (the window covers the picture); none: unlocked.
    virtual void setSenderLock(std::optional<ScreenPrivacy> state) { (void)state; }
    // The stream's statistics, about once a second while pictures arrive.
    virtual void setPerfStats(const PerfStats& stats) { (void)stats; }
    // The receiver's diagnostics time each picture from its hand-over to the window until the window
    // takes it.
    virtual void measurePresentation(std::shared_ptr<StreamDiagnosticsRecorder> diagnostics) { (void)diagnostics; }
};

}  // namespace velkora
