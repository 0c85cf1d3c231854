#pragma once
// Capture of one top-level window on its own, or of one monitor, as a stream of samples for a workspace
// tile. A window stream reads the window's own pixels (its frame with the decorations, even where other
// windows cover it) whenever it changed, at most once per minimum frame interval, and says where the
// program's content lies in the picture. Every tick delivers a sample: complete with pixels when the
// source changed, idle when it did not, suspended while the window is hidden (unmapped or iconic).
// A window that goes away ends the stream through `onStopped`. Samples and the stop report are posted to
// the executor the caller names, in order; nothing is delivered after `stop` returns.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/capture/PixelBuffer.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/capture/ServerCanvas.h"

namespace velkora {

enum class WindowFrameStatus : uint8_t { complete, idle, blank, suspended, started, stopped };

struct CaptureFrameRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CaptureFrameRect&) const = default;
};

// What a sample tells of its picture. The content rectangle is in source points; times the scale factor
// it gives buffer pixels. The content scale is pixels per point of the source.
struct WindowFrameInfo {
    std::optional<WindowFrameStatus> status;
    std::optional<CaptureFrameRect> contentRect;
    std::optional<double> scaleFactor;
    std::optional<double> contentScale;
};

struct WindowCaptureSample {
    WindowFrameInfo info;
    // Present for a complete sample. When the picture stays on the server (`serverPicture`), only its
    // size is: the buffer has no pixels.
    std::optional<PixelBuffer> pixels;
    double presentationSeconds = 0;
    // What a server canvas of the same service draws the picture from; none: the pixels are the picture.
    std::optional<uint32_t> serverPicture;
    // Reads the picture of the moment into pixels of ours, when the sample holds none; none when it cannot.
    std::function<std::optional<PixelBuffer>()> readPixels;
};

struct WindowCaptureOutput {
    std::function<void(WindowCaptureSample)> onSample;
    std::function<void(Error)> onStopped;  // the stream ended by itself (window gone, server lost)
};

// Makes the tile streams of one display server. Window IDs are client windows as the window listing
// names them; display IDs name monitors as the display listing does. The configuration's frame interval
// paces the stream; pictures come at the source's own size. A window stream configured with
// `picturesOnServer` reads no pixels: its complete samples tell that the window changed and name its
// picture on the server for the service's server canvas.
class WindowCaptureService {
public:
    virtual ~WindowCaptureService() = default;
    virtual std::shared_ptr<ScreenCaptureStream> makeWindowStream(uint32_t windowID,
                                                                  const ScreenCaptureConfiguration& configuration,
                                                                  WindowCaptureOutput output,
                                                                  std::shared_ptr<Executor> outputExecutor) = 0;
    virtual std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t displayID,
                                                                   const ScreenCaptureConfiguration& configuration,
                                                                   WindowCaptureOutput output,
                                                                   std::shared_ptr<Executor> outputExecutor) = 0;
    // A canvas the display server draws window streams' pictures on, for streams configured with
    // `picturesOnServer`; none when this server cannot compose (their pixels are then drawn by us).
    virtual std::unique_ptr<ServerCanvas> makeServerCanvas() { return nullptr; }
};

}  // namespace velkora
