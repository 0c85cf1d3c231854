#include "receiver/role/ReceiverQuickViewRow.h"

#include "receiver/role/ReceiverController.h"

namespace velkora {

std::optional<ReceiverQuickViewRow> receiverQuickViewRow(const ReceiverController& controller) {
    // The name is known once the connected sender has been authenticated.
    if (!controller.isRunning() || !controller.senderName()) return std::nullopt;
    ReceiverQuickViewRow row;
    row.name = *controller.senderName();
    if (const auto& title = controller.statusTitle()) row.status = title->text;
    row.videoActive = controller.streaming();
    row.canShowVideoWindow = controller.streaming();
    return row;
}

}  // namespace velkora
