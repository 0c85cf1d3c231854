#pragma once
// What the button that locks the sender's screen reads and does: whether the sender offers it, the
// request and its outcome, and the flow that asks for input control first. The workspace model
// implements it. Main actor only.
#include <cstdint>
#include <functional>
#include <optional>

#include "wire/WireEnumerations.h"
#include "workspace/client/actions/LockSenderFlow.h"

namespace velkora {

class LockSenderSource {
public:
    virtual ~LockSenderSource() = default;

    // The session's input: allowed at all, and the state of its control.
    virtual bool sessionInputAllowed() const = 0;
    virtual SessionInputWireState sessionControlState() const = 0;

    virtual bool canLockSender() const = 0;
    // One request at a time; the last one waits for the sender's answer while `lockingSender`.
    virtual void requestLockSender() = 0;
    virtual bool lockingSender() const = 0;
    virtual const std::optional<LockHostResult>& lockResult() const = 0;
    // The flow's user steps move it on.
    virtual const LockSenderFlow& lockFlow() const = 0;
    virtual void beginLockFlow() = 0;
    virtual void confirmLockFlow() = 0;
    virtual void endLockFlow() = 0;

    // Observers are told after every change of what is read here.
    virtual uint64_t observe(std::function<void()> observer) = 0;
    virtual void unobserve(uint64_t id) = 0;
};

}  // namespace velkora
