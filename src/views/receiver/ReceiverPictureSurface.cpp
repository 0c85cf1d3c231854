#include "views/receiver/ReceiverPictureSurface.h"

#include "perflab/PerformanceLabFrameIDProbe.h"

namespace velkora {

std::shared_ptr<ReceiverPictureSurface> ReceiverPictureSurface::create(Scheduler& main, Delivery delivery) {
    return std::make_shared<ReceiverPictureSurface>(main, std::move(delivery));
}

void ReceiverPictureSurface::showPicture(DecodedPictureRef picture) {
    if (!picture) return;
    readFrameID(*picture);
    offer(std::move(picture));
}

void ReceiverPictureSurface::offer(DecodedPictureRef picture) {
    const bool shown = picture != nullptr;
    {
        std::lock_guard guard(pendingLock_);
        const bool waiting = pending_.has_value();
        pending_ = std::move(picture);
        if (waiting) return;  // the main actor takes the newest when it comes to it
    }
    std::shared_ptr<StreamDiagnosticsRecorder> diagnostics;
    if (shown) {
        std::lock_guard guard(ownerLock_);
        diagnostics = diagnostics_;
    }
    const auto queuedAt = diagnostics ? diagnostics->beginPresenterItem() : std::nullopt;
    post([self = this, diagnostics, queuedAt](const Delivery& deliver) {
        if (diagnostics) diagnostics->finishPresenterItem(queuedAt);
        std::optional<DecodedPictureRef> latest;
        {
            std::lock_guard guard(self->pendingLock_);
            latest.swap(self->pending_);
        }
        if (latest) deliver(std::move(*latest));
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

void ReceiverPictureSurface::removePicture() {
    // Through the same place as pictures: it replaces one still waiting, and a picture after it replaces it.
    offer(nullptr);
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
