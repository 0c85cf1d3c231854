#pragma once
// What the question before leaving Extend for Window view reads and does: the action parked until the
// person answers, and the answer (it runs once, or never). The workspace model implements it. Main actor
// only.
#include <cstdint>
#include <functional>
#include <optional>

#include "workspace/client/actions/WorkspaceSenderActions.h"

namespace velkora {

class LeaveExtendSource {
public:
    using LeaveExtendRequest = WorkspaceSenderActions::LeaveExtendRequest;

    virtual ~LeaveExtendSource() = default;

    virtual const std::optional<LeaveExtendRequest>& leaveExtendRequest() const = 0;
    virtual void confirmLeaveExtend() = 0;
    virtual void declineLeaveExtend() = 0;

    // Observers are told after every change of what is read here.
    virtual uint64_t observe(std::function<void()> observer) = 0;
    virtual void unobserve(uint64_t id) = 0;
};

}  // namespace velkora
