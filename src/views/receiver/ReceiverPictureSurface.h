#pragma once
// The receiver window's picture sink. Each decoded picture is converted straight to the size the view
// shows it at, so the main actor only copies pixels to the screen: on a converter queue of its own when
// the surface has one, so the caller (the display layer's decode queue) goes on decoding meanwhile, else
// on the caller's queue. Only the newest decoded picture waits for the converter, and only the newest
// converted picture waits for the main actor: one not taken yet is replaced, so a busy converter or window
// shows fewer pictures, never older ones. Conversions go into a few images that are used again once the
// main actor has let go of them. The last decoded picture is kept, so a new size is shown sharp at once
// even while the stream is still.
#include <QImage>
#include <QSize>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "foundation/Executor.h"
#include "receiver/media/PictureRgbConverter.h"
#include "receiver/media/VideoPictureSink.h"

namespace velkora {

class ReceiverPictureSurface : public VideoPictureSink, public std::enable_shared_from_this<ReceiverPictureSurface> {
public:
    // Told on the main actor with each picture to show; a null image clears what is shown.
    using Delivery = std::function<void(QImage)>;
    // Images kept for use again: one on screen, one waiting, one being written and one to spare.
    static constexpr size_t kKeptImages = 4;

    // Held by a shared pointer (`create`, or make_shared of a subclass).
    // `converter`: the queue pictures are converted on (none: the caller's).
    ReceiverPictureSurface(Scheduler& main, Delivery delivery, std::shared_ptr<Scheduler> converter = nullptr)
        : convertQueue_(std::move(converter)), main_(&main), delivery_(std::move(delivery)) {}
    static std::shared_ptr<ReceiverPictureSurface> create(Scheduler& main, Delivery delivery,
                                                          std::shared_ptr<Scheduler> converter = nullptr);

    void showPicture(DecodedPictureRef picture) override;
    void removePicture() override;
    // Main actor: the size in pixels pictures are shown at (empty: each picture's own size). A new size
    // converts the last picture again at once.
    void setTargetSize(QSize pixels);
    // Main actor: nothing is delivered any more.
    void detach();
    // Each picture offered to the main actor is timed into `diagnostics` until the main actor takes it, and
    // each decoded picture's frame-ID strip, when it has one, is counted into it.
    void measureWith(std::shared_ptr<StreamDiagnosticsRecorder> diagnostics);

private:
    // While diagnostics are on, the frame-ID probe reads the picture's luma.
    void readFrameID(const DecodedPicture& picture);
    // Converts `picture` and offers it to the main actor.
    void convertAndOffer(DecodedPictureRef picture);
    // On the converter queue: the picture waiting for it, if one still does.
    void convertWaiting();
    // With convertLock_ held: keeps `picture` as the last one and offers it converted.
    void offerConvertedLocked(DecodedPictureRef picture);
    // With convertLock_ held: `picture` at the target size, in a kept image when one is free.
    std::optional<QImage> convertLocked(const DecodedPicture& picture);
    void offer(QImage image);
    void post(std::function<void(const Delivery&)> work);

    const std::shared_ptr<Scheduler> convertQueue_;
    std::mutex waitingLock_;  // taken after convertLock_ where both are held
    DecodedPictureRef waiting_;  // decoded, not yet taken by the converter

    std::mutex convertLock_;
    PictureRgbConverter converter_;
    QSize target_;
    DecodedPictureRef last_;
    std::vector<QImage> kept_;

    std::mutex pendingLock_;
    std::optional<QImage> pending_;  // converted, not yet taken by the main actor

    std::mutex ownerLock_;
    Scheduler* main_;
    Delivery delivery_;
    std::shared_ptr<StreamDiagnosticsRecorder> diagnostics_;
};

}  // namespace velkora
