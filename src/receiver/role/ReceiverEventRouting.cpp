#include "receiver/role/ReceiverEventRouting.h"

#include <nlohmann/json.hpp>

#include "receiver/clipboard/ClipboardModel.h"
#include "wire/ControlMessageParse.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {

void routeWorkspaceEvent(const WorkspaceEvent& event, const ReceiverEventModels& models) {
    ClipboardModel* clipboard = models.clipboard;
    if (clipboard) {
        if (const auto* features = std::get_if<WorkspaceEvent::Features>(&event.value)) {
            clipboard->resetForSender(features->names.count("clipboard") > 0);
        } else if (const auto* clip = std::get_if<WorkspaceEvent::Clipboard>(&event.value)) {
            // The client reads the message itself.
            if (auto message = wire::parseControlMessage(std::string_view(clip->message))) clipboard->handleMessage(*message);
        }
    }
    if (models.workspace) models.workspace->handleWorkspaceEvent(event);
    if (clipboard) {
        if (std::holds_alternative<WorkspaceEvent::Connected>(event.value)) clipboard->connectionReady();
        else if (std::holds_alternative<WorkspaceEvent::Disconnected>(event.value)) clipboard->resetForSender(false);
    }
}

}  // namespace velkora
