/*
 * Tracks one live link and a generation number that grows with each adoption. adopt() swaps the
 * link without reporting a disconnect; connectionEnded() and drop() both finish in forget(), which
 * does report it.
 */
#include "receiver/ReceiverSessionConnection.h"

#include "foundation/Log.h"

namespace velkora {

void ReceiverSessionConnection::adopt(std::shared_ptr<ReceiverSessionLink> connection) {
    if (current_) {
        log("sessionDebug: a newer connection replaces generation=" + std::to_string(generation_));
        current_->cancel();
    }
    current_ = std::move(connection);
    ++generation_;
    targets_->adopt(current_, generation_);
    if (effects_.beginAdoption) effects_.beginAdoption(current_, generation_);
    if (effects_.connectionReady) effects_.connectionReady(current_);
    if (effects_.sendHello) effects_.sendHello(current_);
    if (effects_.connectedChanged) effects_.connectedChanged(true);
}

void ReceiverSessionConnection::connectionEnded(int64_t generation) {
    // After generation 2 has replaced 1, a late end of 1 stops here. The empty check covers a
    // second end of the same generation, as forget() leaves the number unchanged.
    if (generation != generation_ || !current_) {
        log("reconnectDebug: ignored the end of a replaced connection generation=" + std::to_string(generation) +
            " current=" + std::to_string(generation_));
        return;
    }
    forget();
}

void ReceiverSessionConnection::drop(const std::shared_ptr<ReceiverSessionLink>& announcedOn) {
    // Past this check current_ is set, so a null announcedOn never matches and leads to cancel().
    if (!current_) return;
    if (announcedOn == current_)
        current_->closeGracefully();
    else
        current_->cancel();
    forget();
}

void ReceiverSessionConnection::forget() {
    current_.reset();
    targets_->clear(generation_);
    if (effects_.connectedChanged) effects_.connectedChanged(false);
}

}  // namespace velkora
