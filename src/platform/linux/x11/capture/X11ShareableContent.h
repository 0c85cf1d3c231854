#pragma once
// The X server's shareable content: RandR 1.5 monitors and the window manager's top-level windows in
// stacking order (_NET_CLIENT_LIST_STACKING, owner from _NET_WM_PID, WM_CLASS, title, type, state, opacity,
// map state and the active window), and the managed windows of _NET_CLIENT_LIST with their owners, all read
// in one pipelined pass. Listings run on the
// source's own serial queue over their own connection; a second connection selects RandR screen-change
// and notify events, polled every 100 ms on the same queue, each event one reconfiguration report.
#include <memory>
#include <string>

#include "platform/capture/ShareableContentSource.h"

namespace velkora {

class SerialQueue;

class X11ShareableContent final : public ShareableContentSource {
public:
    explicit X11ShareableContent(std::string display);
    ~X11ShareableContent() override;
    void list(std::function<void(Result<ShareableContentSnapshot>)> done) override;
    void watch(std::function<void()> onReconfigured) override;
    void stop() override;

    struct Core;

private:
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Core> core_;
};

}  // namespace velkora
