#pragma once
// The screen's power state on X11: the DPMS power level of the server, the screen saver reset.
#include <memory>
#include <string>

#include "foundation/Result.h"
#include "platform/power/DisplayPower.h"

namespace velkora {

class XServerConnection;

class DpmsDisplayPower final : public DisplayPower {
public:
    // `display` empty: $DISPLAY.
    static Result<std::shared_ptr<DpmsDisplayPower>> open(const std::string& display);
    explicit DpmsDisplayPower(std::shared_ptr<XServerConnection> connection) : connection_(std::move(connection)) {}

    bool displaysAsleep() override;
    int32_t promoteInteractiveWake() override;

private:
    std::shared_ptr<XServerConnection> connection_;
};

}  // namespace velkora
