#pragma once
// This computer's pointer (QueryPointer on the root window) and monitors (RandR 1.5 monitors) on an X
// server. A monitor's id is the capture side's display ID (its first output, else its RandR name atom); its name
// comes from the EDID of its first output when that names the monitor, else from the RandR name.
// Thread contract: any thread; every call is one or a few round trips.
#include <memory>

#include "foundation/Result.h"
#include "platform/PointerScreen.h"

namespace velkora {

class XServerConnection;

class RandrPointerScreen final : public PointerScreen {
public:
    // Fails when the server lacks RandR 1.5.
    static Result<std::shared_ptr<RandrPointerScreen>> open(std::shared_ptr<XServerConnection> connection);

    std::optional<ScreenPoint> pointer() override;
    std::vector<ScreenMonitor> monitors() override;
    std::map<uint32_t, std::string> monitorNames() override;

private:
    explicit RandrPointerScreen(std::shared_ptr<XServerConnection> connection) : connection_(std::move(connection)) {}
    std::shared_ptr<XServerConnection> connection_;
};

// The display product name of an EDID block (descriptor 0xFC); empty when it has none.
std::string edidMonitorName(const uint8_t* edid, size_t size);

}  // namespace velkora
