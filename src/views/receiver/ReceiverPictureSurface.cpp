#include "views/receiver/ReceiverPictureSurface.h"

#include "perflab/PerformanceLabFrameIDProbe.h"

namespace velkora {

std::shared_ptr<ReceiverPictureSurface> ReceiverPictureSurface::create(Scheduler& main, Delivery delivery,
                                                                       std::shared_ptr<Scheduler> converter) {
    return std::make_shared<ReceiverPictureSurface>(main, std::move(delivery), std::move(converter));
}

void ReceiverPictureSurface::showPicture(DecodedPictureRef picture) {
    if (!picture) return;
    readFrameID(*picture);
    if (!convertQueue_) return convertAndOffer(std::move(picture));
    {
        std::lock_guard guard(waitingLock_);
        const bool queued = waiting_ != nullptr;
        waiting_ = std::move(picture);
        if (queued) return;  // the converter takes the newest when it comes to it
    }
    convertQueue_->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->convertWaiting();
    });
}

void ReceiverPictureSurface::readFrameID(const DecodedPicture& picture) {
    std::shared_ptr<StreamDiagnosticsRecorder> diagnostics;
    {
        std::lock_guard guard(ownerLock_);
        diagnostics = diagnostics_;
    }
    if (!diagnostics || !diagnostics->enabled() || !picture.planes[0]) return;
    // Plane 0 is the luma of both layouts.
    const PerformanceLabLumaRows rows{picture.planes[0], picture.width, picture.height, picture.strides[0], false};
    if (picture.width <= 0 || picture.height <= 0 || picture.strides[0] < picture.width ||
        size_t(picture.strides[0]) * size_t(picture.height - 1) + size_t(picture.width) > picture.planeBytes[0])
        return;
    PerformanceLabFrameIDProbe::shared().handlePicture(*diagnostics, std::nullopt, rows, diagnosticsNowMs());
}

void ReceiverPictureSurface::convertWaiting() {
    // Taken with the conversion lock held, so a removal cannot come between taking it and offering it.
    std::lock_guard guard(convertLock_);
    DecodedPictureRef picture;
    {
        std::lock_guard waiting(waitingLock_);
        picture.swap(waiting_);
    }
    if (picture) offerConvertedLocked(std::move(picture));
}

void ReceiverPictureSurface::convertAndOffer(DecodedPictureRef picture) {
    std::lock_guard guard(convertLock_);
    offerConvertedLocked(std::move(picture));
}

void ReceiverPictureSurface::offerConvertedLocked(DecodedPictureRef picture) {
    last_ = std::move(picture);
    // Offered while the lock is held, so a conversion for a new size on the main actor cannot be
    // overtaken by this older one.
    if (auto image = convertLocked(*last_)) offer(std::move(*image));
}

void ReceiverPictureSurface::removePicture() {
    {
        std::lock_guard guard(convertLock_);
        {
            std::lock_guard waiting(waitingLock_);
            waiting_.reset();
        }
        last_.reset();
        std::lock_guard pending(pendingLock_);
        pending_.reset();
    }
    post([](const Delivery& deliver) { deliver(QImage()); });
}

void ReceiverPictureSurface::setTargetSize(QSize pixels) {
    std::lock_guard guard(convertLock_);
    if (pixels == target_) return;
    target_ = pixels;
    if (!last_) return;
    if (auto image = convertLocked(*last_)) offer(std::move(*image));
}

std::optional<QImage> ReceiverPictureSurface::convertLocked(const DecodedPicture& picture) {
    const QSize size = target_.isEmpty() ? QSize(picture.width, picture.height) : target_;
    if (size.isEmpty()) return std::nullopt;
    // A kept image of this size that nobody else holds any more; else one made for it, kept while there
    // is room (replacing one of another size nobody holds).
    QImage* slot = nullptr;
    for (auto& image : kept_)
        if (image.size() == size && image.isDetached()) {
            slot = &image;
            break;
        }
    if (!slot) {
        QImage made(size, QImage::Format_RGB32);
        if (made.isNull()) return std::nullopt;
        for (auto& image : kept_)
            if (image.isDetached()) {
                slot = &image;
                break;
            }
        if (slot) *slot = std::move(made);
        else if (kept_.size() < kKeptImages) slot = &kept_.emplace_back(std::move(made));
        else {
            // Every kept image is still held: this picture gets one of its own.
            if (!converter_.convert(picture, made.bits(), int(made.bytesPerLine()), size.width(), size.height()))
                return std::nullopt;
            return made;
        }
    }
    // Written through the kept image itself: it is its pixels' only holder, so nothing is copied.
    if (!converter_.convert(picture, slot->bits(), int(slot->bytesPerLine()), size.width(), size.height())) return std::nullopt;
    return *slot;
}

void ReceiverPictureSurface::offer(QImage image) {
    {
        std::lock_guard guard(pendingLock_);
        const bool waiting = pending_.has_value();
        pending_ = std::move(image);
        if (waiting) return;
    }
    std::shared_ptr<StreamDiagnosticsRecorder> diagnostics;
    {
        std::lock_guard guard(ownerLock_);
        diagnostics = diagnostics_;
    }
    const auto queuedAt = diagnostics ? diagnostics->beginPresenterItem() : std::nullopt;
    post([self = this, diagnostics, queuedAt](const Delivery& deliver) {
        if (diagnostics) diagnostics->finishPresenterItem(queuedAt);
        std::optional<QImage> latest;
        {
            std::lock_guard guard(self->pendingLock_);
            latest.swap(self->pending_);
        }
        if (latest) deliver(std::move(*latest));
    });
}

void ReceiverPictureSurface::measureWith(std::shared_ptr<StreamDiagnosticsRecorder> diagnostics) {
    std::lock_guard guard(ownerLock_);
    diagnostics_ = std::move(diagnostics);
}

void ReceiverPictureSurface::detach() {
    std::lock_guard guard(ownerLock_);
    main_ = nullptr;
    delivery_ = nullptr;
}

void ReceiverPictureSurface::post(std::function<void(const Delivery&)> work) {
    std::lock_guard guard(ownerLock_);
    if (!main_) return;
    // Runs on the main actor, where `detach` runs too: the delivery seen there is current.
    main_->post([self = this, keep = weak_from_this(), work = std::move(work)] {
        auto alive = keep.lock();
        if (!alive) return;
        Delivery deliver;
        {
            std::lock_guard guard(self->ownerLock_);
            deliver = self->delivery_;
        }
        if (deliver) work(deliver);
    });
}

}  // namespace velkora
