#include "sender/connection/SenderDisconnectCompletionGate.h"

#include "foundation/Executor.h"

namespace velkora {

SenderDisconnectCompletionGate::~SenderDisconnectCompletionGate() {
    // At program exit the main actor may be gone already; nobody waits then.
    if (MainActor::isInstalled()) complete();
}

void SenderDisconnectCompletionGate::complete() {
    std::function<void()> completion;
    {
        std::lock_guard lock(mutex_);
        if (completed_) return;
        completed_ = true;
        completion = std::move(completion_);
    }
    if (completion) MainActor::post(std::move(completion));
}

}  // namespace velkora
