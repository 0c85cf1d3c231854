/*
 * Keeps weak references to sender sessions and passes shield changes on to those still alive.
 * Sessions are never kept alive by the list; expired entries are dropped when the next one is
 * added.
 */
#include "app/PrivacyShieldFilterFanOut.h"

#include <atomic>

#include "sender/session/SenderSession.h"
#include "sender/capture/ShareableContent.h"

namespace velkora {

void PrivacyShieldFilterFanOut::add(std::weak_ptr<SenderSession> session) {
    std::erase_if(sessions_, [](const auto& weak) { return weak.expired(); });
    sessions_.push_back(std::move(session));
}

void PrivacyShieldFilterFanOut::update(std::function<void()> done) {
    // The listing is invalidated before any session is asked to rebuild its filter from it.
    if (auto content = content_ ? content_() : nullptr) content->invalidate();
    std::vector<std::shared_ptr<SenderSession>> live;
    for (const auto& weak : sessions_)
        if (auto session = weak.lock()) live.push_back(std::move(session));
    // One count for each session and one for this call, so `done` waits for the last of them.
    auto pending = std::make_shared<std::atomic<size_t>>(live.size() + 1);
    // With two live sessions the count starts at 3. This call's own share is given up after the
    // loop, so `done` cannot run early, and with no sessions it runs right here.
    auto one = [pending, done = std::move(done)] {
        if (pending->fetch_sub(1) == 1 && done) done();
    };
    for (const auto& session : live) session->updatePrivacyShieldFilter(one);
    one();
}

void PrivacyShieldFilterFanOut::releaseHeldInput() {
    for (const auto& weak : sessions_)
        if (auto session = weak.lock()) session->requestReleaseHeldInput();
}

}  // namespace velkora
