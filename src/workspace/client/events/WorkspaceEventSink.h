#pragma once
// Where a receiver session posts its workspace events from any thread: the installed handler runs each
// one later on the main actor, in the order they were posted. Without a handler (or a main actor) an
// event goes nowhere.
#include <functional>
#include <mutex>

#include "foundation/Executor.h"
#include "workspace/client/events/WorkspaceEvent.h"

namespace velkora {

class WorkspaceEventSink {
public:
    using Handler = std::function<void(const WorkspaceEvent&)>;

    explicit WorkspaceEventSink(Executor* main) : main_(main) {}

    void setHandler(Handler handler) {
        std::lock_guard guard(lock_);
        handler_ = std::move(handler);
    }
    void post(WorkspaceEvent event) {
        Handler handler;
        {
            std::lock_guard guard(lock_);
            handler = handler_;
        }
        if (!handler || !main_) return;
        main_->post([handler = std::move(handler), event = std::move(event)] { handler(event); });
    }

private:
    Executor* const main_;
    std::mutex lock_;
    Handler handler_;
};

}  // namespace velkora
