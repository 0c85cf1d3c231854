#pragma once
// Runs a disconnect's completion exactly once on the main actor, whichever comes first: the closing
// message's send completion or the fallback timer. A gate dropped by both (the send never completed and
// the timer was cancelled with its queue) completes as it goes, so the caller is never left waiting.
#include <functional>
#include <mutex>

namespace velkora {

class SenderDisconnectCompletionGate {
public:
    explicit SenderDisconnectCompletionGate(std::function<void()> completion) : completion_(std::move(completion)) {}
    ~SenderDisconnectCompletionGate();
    SenderDisconnectCompletionGate(const SenderDisconnectCompletionGate&) = delete;
    SenderDisconnectCompletionGate& operator=(const SenderDisconnectCompletionGate&) = delete;

    // Schedules the completion on the main actor the first time; later calls do nothing.
    void complete();

private:
    std::mutex mutex_;
    bool completed_ = false;
    std::function<void()> completion_;
};

}  // namespace velkora
