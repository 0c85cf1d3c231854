#include "sender/session/SenderSessionControlLink.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "platform/lock/HostLock.h"
#include "platform/lock/ScreenLocker.h"
#include "sender/pointer/TrackpadLayoutWatch.h"

namespace velkora {
namespace {

constexpr auto kLockTimeLimit = std::chrono::seconds(3);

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
    log("lock host: requested by the device");
    // The lock is asked for on the main actor; its checks and the answer run on this session's queue.
    SenderSession::runOnMainActor([locker = std::move(locker), box = std::move(box), queue = std::move(queue), req]() mutable {
        auto& checks = *queue;
        platform::lockThisHost(std::move(locker), checks, kLockTimeLimit,
                               [box = std::move(box), queue = std::move(queue), req](platform::HostLockResult result) {
                                   answerLockHost(box, *queue, platform::lockResultName(result), req);
                               });
    });
}

void SenderSession::ControlLink::watchTrackpadLayout(bool on, bool inWindow) { s_.layoutWatch_->handle(on, inWindow); }

}  // namespace velkora
