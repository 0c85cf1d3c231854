#pragma once
// What the status banners over the workspace read and put away: a show request waiting for control and
// its outcome, this device's own display being added and its notice, and a pane's fill or restore
// request with its result. The workspace model implements it. Main actor only.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "workspace/client/actions/WorkspaceSenderActions.h"

namespace velkora {

class WorkspaceStatusSource {
public:
    using WindowFrameNotice = WorkspaceSenderActions::WindowFrameNotice;

    virtual ~WorkspaceStatusSource() = default;

    virtual bool windowShowPending() const = 0;
    virtual const std::optional<std::string>& windowShowNotice() const = 0;
    // A waiting show request is cancelled (its control request withdrawn); its outcome is put away.
    virtual void cancelWindowShow() = 0;
    virtual void dismissWindowShowNotice() = 0;
    virtual bool ownDisplayBusy() const = 0;
    virtual const std::optional<std::string>& ownDisplayNotice() const = 0;
    virtual void dismissOwnDisplayNotice() = 0;
    virtual const std::set<std::string>& windowFramePending() const = 0;
    virtual const std::optional<WindowFrameNotice>& windowFrameNotice() const = 0;
    virtual void dismissWindowFrameNotice() = 0;

    // Observers are told after every change of what is read here.
    virtual uint64_t observe(std::function<void()> observer) = 0;
    virtual void unobserve(uint64_t id) = 0;
};

}  // namespace velkora
