#pragma once
// Consumes one PipeWire video node: shared-memory BGRx (or BGRA) buffers, the picture lent out in the
// producer's own memory file (the buffer goes back to the producer when the picture's last holder lets
// go) while the producer keeps enough buffers of its own, else copied into pooled pixel buffers; the
// changed regions from the video-damage metadata, the pointer from the cursor metadata and the frame
// time from the buffer header. A buffer whose video-crop metadata marks a part of it (a window's stream
// is the size of its monitor, the window's part marked) gives that part alone as the picture, at its own
// size, its damage within it. Whoever offers the node (a compositor's screen cast, a desktop portal) hands
// in the PipeWire remote it was given, or none for the user's default one.
//
// Threads: the stream runs its own PipeWire loop on a serial queue of its own (the loop's descriptor is
// watched there; no PipeWire thread). Frames and the stop report are posted to the executor given at
// `open`, in order; nothing is posted after `stop` returns. A buffer that does not match what it claims
// (a stride shorter than a row, data shorter than its rows, a size that is not the negotiated one, a
// memory file shorter than the buffer) is dropped with one throttled log line and ends the stream
// through `onStopped`, so that its owner's recovery starts a fresh one. A picture lent out stays
// readable after the stream has stopped.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/capture/CursorImageSource.h"
#include "platform/displays/MonitorListing.h"
#include "platform/capture/PixelBuffer.h"

namespace velkora {

// The pointer as the producer described it with the frame.
struct PipeWireCursor {
    bool visible = false;
    int x = 0;  // the picture's hot spot, in stream pixels
    int y = 0;
    // The picture, when this frame carried one (a producer sends it only when it changes).
    std::optional<CursorPicture> picture;
};

struct PipeWireFrame {
    std::optional<PixelBuffer> pixels;  // none: only the pointer changed
    std::vector<PixelRect> damage;      // where the pixels changed, in the picture's pixels; empty: anywhere
    std::optional<PipeWireCursor> cursor;  // none: the producer sent no pointer metadata
    double presentationSeconds = 0;     // continuous-clock seconds
};

struct PipeWireStreamOptions {
    // A connection to a PipeWire daemon that the offerer opened for us (taken over and closed with the
    // stream); -1 connects to the user's default daemon.
    int remoteFd = -1;
    uint32_t nodeID = 0;
    int poolSize = 8;  // pictures lent out at once, in the producer's buffers and copied ones together
    // The size to take when the producer lets the consumer choose (a virtual monitor takes the size its
    // stream negotiates); a producer of a size of its own is taken at that size. None accepts whatever
    // size the producer offers.
    std::optional<std::pair<int, int>> preferredSize;
    std::string name = "velkora";
};

// The code of a stop whose node the daemon removed: its producer is gone for good (a window's stream
// whose window closed), not only unlinked from this stream.
inline constexpr int kPipeWireNodeGone = ENOENT;

struct PipeWireStreamEvents {
    std::function<void(PipeWireFrame)> onFrame;
    // The stream ended by itself: producer gone (kPipeWireNodeGone when its node went), daemon lost, bad
    // buffer.
    std::function<void(Error)> onStopped;
};

// What a buffer claims, read before any of its bytes are touched.
struct PipeWireBufferShape {
    int width = 0;        // negotiated
    int height = 0;
    int stride = 0;       // the chunk's
    uint32_t offset = 0;  // of the first row in the mapped data
    uint32_t size = 0;    // the chunk's byte count
    uint32_t maxSize = 0; // the mapped data's
    bool mapped = false;
};

// Why a buffer cannot be read as width x height pixels of 4 bytes, or none when it can.
std::optional<std::string> pipeWireBufferFault(const PipeWireBufferShape& shape);

class PipeWireStream {
public:
    // Connects and starts consuming `options.nodeID`; fails when the daemon cannot be reached or the
    // stream cannot be made. Later failures arrive through `onStopped`.
    static Result<std::shared_ptr<PipeWireStream>> open(const PipeWireStreamOptions& options,
                                                        PipeWireStreamEvents events,
                                                        std::shared_ptr<Executor> eventsExecutor);
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // The negotiated frame size; none before the producer and we agreed on a format.
    std::optional<std::pair<int, int>> size() const;
    // Disconnects; safe to repeat and from any thread except the events executor's own jobs of this stream
    // when that executor is the stream's queue (it never is).
    void stop();

    struct Core;

private:
    PipeWireStream(std::shared_ptr<SerialQueue> queue, std::shared_ptr<Core> core)
        : queue_(std::move(queue)), core_(std::move(core)) {}
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Core> core_;
};

}  // namespace velkora
