#pragma once
// This computer's pointer (QueryPointer on the root window) and monitors (RandR 1.5 monitors) on an X
// server. A monitor's id is the capture side's display ID (its first output, else its RandR name atom); its name
// comes from the EDID of its first output when that names the monitor, else from the RandR name.
// The monitor list is kept and read again only after the server tells of a RandR change (screen, CRTC or
// output) or this process set or deleted a monitor, so a pointer move costs no round trip for it.
// The events are read from the connection whenever the list is asked for; its other events are dropped.
// Pointer moves and monitor changes are told through the X server's pointer change watch, when given one.
// Thread contract: any thread; `pointer` and `monitorNames` are one or a few round trips.
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>

#include "foundation/Result.h"
#include "platform/input/PointerScreen.h"

namespace velkora {

class XServerConnection;
class XPointerChanges;

class RandrPointerScreen final : public PointerScreen {
public:
    // Fails when the server lacks RandR 1.5.
    static Result<std::shared_ptr<RandrPointerScreen>> open(std::shared_ptr<XServerConnection> connection,
                                                            std::shared_ptr<XPointerChanges> changes = nullptr);

    std::optional<ScreenPoint> pointer() override;
    std::vector<ScreenMonitor> monitors() override;
    std::map<uint32_t, std::string> monitorNames() override;
    std::shared_ptr<void> watchChanges(std::function<void()> changed) override;

private:
    RandrPointerScreen(std::shared_ptr<XServerConnection> connection, std::optional<uint8_t> firstEvent,
                       std::shared_ptr<XPointerChanges> changes)
        : connection_(std::move(connection)), firstEvent_(firstEvent), changes_(std::move(changes)) {}
    // True when a RandR change came since the last look.
    bool changesArrived();

    std::shared_ptr<XServerConnection> connection_;
    std::optional<uint8_t> firstEvent_;  // the RandR events' base, while they are watched
    std::shared_ptr<XPointerChanges> changes_;
    std::mutex lock_;                    // guards the kept list
    std::optional<std::vector<ScreenMonitor>> kept_;
    uint64_t keptAtChange_ = 0;  // `randrMonitorChanges` when the list was read
};

// The display product name of an EDID block (descriptor 0xFC); empty when it has none.
std::string edidMonitorName(const uint8_t* edid, size_t size);

}  // namespace velkora
