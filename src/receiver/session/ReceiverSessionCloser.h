#pragma once
// How the receiver ends a session. A disconnect (the user's) tells the sender "closing", drops the
// connection and keeps listening. A close (a stop, or the screens going to sleep) tells it the given
// type ("closing" or "sleeping"), cancels every listener, drops the connection and shows the given
// status. Both announce on the live connection, then finish exactly once: when the frame has been
// handed to the network or 1.0 s later, whichever comes first. A close completes once the dropped
// connection has let go of its socket (a process that ends then does not reset it under the sender
// before the sender read the goodbye). Receiver queue; completions run there.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "receiver/control/ReceiverControlSender.h"
#include "receiver/reconnect/ReconnectContext.h"

namespace velkora {

class ReceiverSessionCloser {
public:
    static constexpr Duration kAnnounceFallback = std::chrono::seconds(1);

    struct Effects {
        // Drops the session connection; the first argument is the connection the closing went out on, if
        // any; the second runs (any thread) once the connection has let go of its socket.
        std::function<void(const std::shared_ptr<ReceiverSessionLink>&, std::function<void()>)> dropConnection;
        std::function<void()> cancelListeners;
        std::function<void(const std::string&)> setStatus;
        // Clears what the sender reported about the session (main actor) and resets audio (this queue).
        std::function<void()> resetSessionState;
    };

    ReceiverSessionCloser(Scheduler& queue, ReceiverControlSender sender, std::shared_ptr<ReconnectContext> reconnect,
                          Effects effects);

    void disconnect(std::function<void()> completion);
    void close(const std::string& type, const std::string& statusText, std::function<void()> completion);
    // Runs a pending disconnect's finish now (a manual connect need not wait for the sender); false when
    // none is pending.
    bool finishPendingDisconnect();

private:
    using Finish = std::function<void()>;
    // A finish that runs once, whichever of its callers comes first.
    static Finish once(Finish finish);
    void finishDisconnect(const std::shared_ptr<ReceiverSessionLink>& announcedOn, const std::function<void()>& completion);
    void finishClose(const std::string& statusText, const std::function<void()>& completion);

    Scheduler& queue_;
    ReceiverControlSender sender_;
    std::shared_ptr<ReconnectContext> reconnect_;
    Effects effects_;
    std::shared_ptr<LockBox<Finish>> pendingDisconnect_ = std::make_shared<LockBox<Finish>>();
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velkora
