#pragma once
// The receiver window's picture sink: hands decoded pictures as they are to the main actor, which converts
// each once, straight into what the window shows. Only the newest decoded picture waits for the main
// actor: one not taken yet is replaced, so a busy window shows fewer pictures, never older ones.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "foundation/Executor.h"
#include "receiver/media/VideoPictureSink.h"

namespace velkora {

class ReceiverPictureSurface : public VideoPictureSink, public std::enable_shared_from_this<ReceiverPictureSurface> {
public:
    // Told on the main actor with each picture to show; none clears what is shown.
    using Delivery = std::function<void(DecodedPictureRef)>;

    // Held by a shared pointer (`create`, or make_shared of a subclass).
    ReceiverPictureSurface(Scheduler& main, Delivery delivery) : main_(&main), delivery_(std::move(delivery)) {}
    static std::shared_ptr<ReceiverPictureSurface> create(Scheduler& main, Delivery delivery);

    void showPicture(DecodedPictureRef picture) override;
    void removePicture() override;
    // Main actor: nothing is delivered any more.
    void detach();
    // Each picture offered to the main actor is timed into `diagnostics` until the main actor takes it, and
    // each decoded picture's frame-ID strip, when it has one, is counted into it.
    void measureWith(std::shared_ptr<StreamDiagnosticsRecorder> diagnostics);

private:
    // While diagnostics are on, the frame-ID probe reads the picture's luma.
    void readFrameID(const DecodedPicture& picture);
    // Leaves `picture` (none: a removal) for the main actor, in place of one it has not taken yet.
    void offer(DecodedPictureRef picture);
    void post(std::function<void(const Delivery&)> work);

    std::mutex pendingLock_;
    std::optional<DecodedPictureRef> pending_;  // not yet taken by the main actor (a null one: a removal)

    std::mutex ownerLock_;
    Scheduler* main_;
    Delivery delivery_;
    std::shared_ptr<StreamDiagnosticsRecorder> diagnostics_;
};

}  // namespace velkora
