#include "sender/SenderSessionControlLink.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/ScreenLocker.h"
#include "sender/TrackpadLayoutWatch.h"

namespace velkora {
namespace {

constexpr auto kLockTimeLimit = std::chrono::seconds(3);
constexpr auto kLockCheckInterval = std::chrono::milliseconds(100);

void answerLockHost(const std::shared_ptr<SenderSessionSelfBox>& box, Scheduler& queue, std::string_view result,
                    std::optional<int64_t> req) {
    SenderSession::postThroughSelfBox(box, queue, [result = std::string(result), req](SenderSession& sender) {
        nlohmann::ordered_json answer;
        answer["type"] = "lockMacResult";
        answer["result"] = result;
        if (req) answer["req"] = *req;
        sender.sendControlMessage(answer);
    });
}

// Watches for the screen to lock after the request, answering "locked" or, past the limit, "failed".
void awaitHostLock(std::shared_ptr<platform::ScreenLocker> locker, std::shared_ptr<SenderSessionSelfBox> box,
                   std::shared_ptr<Scheduler> queue, std::optional<int64_t> req, Instant deadline) {
    if (locker->isLocked() == true) return answerLockHost(box, *queue, "locked", req);
    if (queue->now() >= deadline) return answerLockHost(box, *queue, "failed", req);
    auto& scheduler = *queue;
    scheduler.schedule(kLockCheckInterval, [locker = std::move(locker), box = std::move(box), queue = std::move(queue), req,
                                            deadline]() mutable {
        if (!box->load().lock()) return;  // the session is gone: nobody to answer
        awaitHostLock(std::move(locker), std::move(box), std::move(queue), req, deadline);
    });
}

}  // namespace

void SenderSession::ControlLink::reportUnparseable(size_t bytes) { s_.unparseableControlLog_->record(int64_t(bytes)); }

int SenderSession::ControlLink::pendingSends() {
    std::lock_guard guard(s_.media_->pipelineState().lock);
    return s_.media_->pipelineState().pendingSends;
}

void SenderSession::ControlLink::lockHost(std::optional<int64_t> req) {
    auto locker = s_.screenLocker_;
    auto box = s_.selfBox_;
    auto queue = s_.queue_;
    if (!locker) return answerLockHost(box, *queue, "accessibility", req);
    SenderSession::runOnMainActor([locker = std::move(locker), box = std::move(box), queue = std::move(queue), req]() mutable {
        if (auto status = locker->lock(); !status) return answerLockHost(box, *queue, "accessibility", req);
        const Instant deadline = queue->now() + kLockTimeLimit;
        queue->post([locker = std::move(locker), box, queue, req, deadline]() mutable {
            awaitHostLock(std::move(locker), std::move(box), std::move(queue), req, deadline);
        });
    });
}

void SenderSession::ControlLink::watchTrackpadLayout(bool on, bool inWindow) { s_.layoutWatch_->handle(on, inWindow); }

}  // namespace velkora
