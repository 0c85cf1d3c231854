#pragma once
// The receiver role's controller (main actor): starts the role under the ownership lock, waits while
// another receiver owns this computer's receiver ports, shows why it cannot start, and stops the role.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "shell/ReceiverOwnershipLock.h"

namespace velkora {

// The running receiver session of the role. Stopping it ends its listeners and connections; `finished`
// runs once when it has stopped.
class ReceiverSession {
public:
    virtual ~ReceiverSession() = default;
    virtual void stop(std::function<void()> finished) = 0;
    // The name the receiver advertises itself under.
    virtual std::string advertisedName() const { return {}; }
};

struct ReceiverStatusTitle {
    enum class Tint { normal, orange, red, green };
    std::string text;
    Tint tint = Tint::normal;
    bool operator==(const ReceiverStatusTitle&) const = default;
};

class ReceiverController {
public:
    using SessionFactory = std::function<std::shared_ptr<ReceiverSession>()>;

    ReceiverController(Scheduler& main, std::unique_ptr<ReceiverOwnershipLock> lock);
    ~ReceiverController();

    // Makes the receiver session once the role holds the lock.
    void setSessionFactory(SessionFactory factory) { sessionFactory_ = std::move(factory); }

    void start();
    void stop(std::function<void()> completion);

    // Present exactly while the receiver role runs.
    const std::shared_ptr<ReceiverSession>& receiver() const { return receiver_; }
    bool roleRunning() const { return running_; }
    bool waitingForOtherReceiver() const { return waiting_; }
    const std::optional<ReceiverLockProblem>& lockProblem() const { return lockProblem_; }
    const std::optional<ReceiverStatusTitle>& statusTitle() const { return statusTitle_; }
    // The running session's status line, and whether a port it needs is unavailable.
    void setSessionStatus(ReceiverStatusTitle title, bool portsUnavailable);
    bool portsUnavailable() const { return portsUnavailable_; }
    const ReceiverOwnershipLock& ownershipLock() const { return *lock_; }

    std::optional<std::string> coexistenceNotice;
    std::string otherReceiverMessage;
    std::function<void()> onNeedsAttention;
    std::function<void(bool)> onVideoWindowVisibilityChanged;
    std::function<bool()> otherReceiverRunning;

    static std::optional<std::string> portProblemText(const std::vector<ReceiverPortFailure>& failures) {
        return receiverPortProblemText(failures);
    }

private:
    void beginWaiting();
    void finishRetirement(const std::function<void()>& completion);

    Scheduler& main_;
    std::unique_ptr<ReceiverOwnershipLock> lock_;
    SessionFactory sessionFactory_;
    std::shared_ptr<ReceiverSession> receiver_;
    std::shared_ptr<ReceiverSession> retiring_;
    bool running_ = false;
    bool retiringInProgress_ = false;
    bool startWanted_ = false;
    bool waiting_ = false;
    Timer retryTimer_;
    std::optional<ReceiverLockProblem> lockProblem_;
    std::optional<ReceiverStatusTitle> statusTitle_;
    bool portsUnavailable_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velkora
