#pragma once
// What the display server offers to capture: its monitors and its top-level windows in stacking order
// (bottom first). `list` answers once per call on any thread; `watch` reports each reconfiguration of
// the monitors (on any thread) until `stop`.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/displays/MonitorListing.h"

namespace velkora {

struct ListedWindow {
    uint32_t windowID = 0;
    int32_t processID = 0;  // 0 when the window names none
    std::string wmInstance;
    std::string wmClass;
    PixelRect frame;
    bool operator==(const ListedWindow&) const = default;
};

struct ShareableContentSnapshot {
    std::vector<MonitorDescription> displays;
    std::vector<ListedWindow> windows;
};

class ShareableContentSource {
public:
    virtual ~ShareableContentSource() = default;
    virtual void list(std::function<void(Result<ShareableContentSnapshot>)> done) = 0;
    virtual void watch(std::function<void()> onReconfigured) = 0;
    virtual void stop() = 0;
};

}  // namespace velkora
