#pragma once
// A path monitor on an rtnetlink socket subscribed to link, address and route changes. Only messages
// from the kernel count; a batch of messages read at one wake-up is one report.
#include <memory>
#include <mutex>

#include "platform/network/PathMonitor.h"

namespace velkora {

class RtnetlinkPathMonitor final : public PathMonitor {
public:
    RtnetlinkPathMonitor();
    ~RtnetlinkPathMonitor() override;
    void start(ChangeHandler onChange) override;
    void cancel() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velkora
