/*
 * Pairs pictures given to encoder sessions with their answers and holds back frames that would
 * overtake a finishing session. Both answered and finishing end in release, which drops the
 * finishing mark once that session owes nothing and then empties the queue from the front. The
 * send steps run inside these calls, on the caller's thread.
 */
#include "sender/video/PicturesInFlight.h"

#include <algorithm>
#include <utility>

namespace velkora {

uint64_t PicturesInFlight::submitted(uint64_t token, int64_t captureMs) {
    // Numbers start at 1, so answering 0 does nothing, and the map's order is the order of
    // submission.
    pictures_.emplace(++next_, Picture{token, captureMs});
    return next_;
}

void PicturesInFlight::answered(uint64_t picture) {
    if (pictures_.erase(picture) == 0) return;
    release();
}

std::vector<int64_t> PicturesInFlight::of(uint64_t token) const {
    std::vector<int64_t> stamps;
    for (const auto& [number, picture] : pictures_)
        if (picture.token == token) stamps.push_back(picture.captureMs);
    return stamps;
}

void PicturesInFlight::finishing(uint64_t token) {
    finishing_ = token;
    release();
}

void PicturesInFlight::deliver(uint64_t token, std::function<void()> send) {
    // The finishing session's own frames are ahead of any that wait for it.
    if (token == finishing_ || (waiting_.empty() && !waits(token))) return send();
    waiting_.push_back(Frame{token, std::move(send)});
}

bool PicturesInFlight::waits(uint64_t token) const { return finishing_ && token != *finishing_; }

void PicturesInFlight::release() {
    // A finishing session that has answered everything it was given holds nothing back any more.
    if (finishing_ && std::none_of(pictures_.begin(), pictures_.end(), [&](const auto& entry) { return entry.second.token == *finishing_; }))
        finishing_.reset();
    while (!waiting_.empty() && !waits(waiting_.front().token)) {
        // Taken off the queue before its step runs, so that a step calling back into this class
        // does not meet the same frame again.
        auto frame = std::move(waiting_.front());
        waiting_.pop_front();
        frame.send();
    }
}

std::string PicturesInFlight::replacementLine(const std::vector<int64_t>& captureMs, bool deliveredFirst) {
    std::string stamps;
    // Stamps 5 and 7 read "cap 5 7".
    for (const int64_t stamp : captureMs) stamps += (stamps.empty() ? "" : " ") + std::to_string(stamp);
    return "encoder replaced with " + std::to_string(captureMs.size()) +
           (captureMs.size() == 1 ? " picture" : " pictures") + " in flight (cap " + stamps + "): " +
           (deliveredFirst ? "delivered before the new encoder's" : "dropped");
}

}  // namespace velkora
