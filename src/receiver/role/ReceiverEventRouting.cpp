/*
 * Looks at which kind of event the variant holds, lets the files model and the clipboard client
 * act on it, hands the same event to the workspace model, and then tells the clipboard client of a
 * new or ended connection. The state lives in the models; nothing is kept here between events.
 */
#include "receiver/role/ReceiverEventRouting.h"

#include <nlohmann/json.hpp>

#include "receiver/clipboard/ClipboardModel.h"
#include "receiver/files/RemoteFilesModel.h"
#include "wire/ControlMessageParse.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {

void routeWorkspaceEvent(const WorkspaceEvent& event, const ReceiverEventModels& models) {
    RemoteFilesModel* files = models.files;
    ClipboardModel* clipboard = models.clipboard;
    if (const auto* features = std::get_if<WorkspaceEvent::Features>(&event.value)) {
        const bool sharesFiles = features->names.count("files") > 0;
        if (files) {
            files->setAvailable(sharesFiles);
            // A sender that does not share files leaves the files model as an ended connection
            // would.
            if (!sharesFiles) files->handleDisconnect();
        }
        if (clipboard) clipboard->resetForSender(features->names.count("clipboard") > 0);
    } else if (const auto* reply = std::get_if<WorkspaceEvent::Files>(&event.value)) {
        if (files) files->handleReply(reply->reply);
    } else if (const auto* clip = std::get_if<WorkspaceEvent::Clipboard>(&event.value)) {
        // The client reads the message itself.
        auto message = wire::parseControlMessage(std::string_view(clip->message));
        // A message that cannot be parsed is dropped for the clipboard client alone; the workspace
        // model still gets the event.
        if (clipboard && message) clipboard->handleMessage(*message);
    } else if (files && std::holds_alternative<WorkspaceEvent::Disconnected>(event.value)) {
        files->setAvailable(false);
        files->handleDisconnect();
    }
    if (models.workspace) models.workspace->handleWorkspaceEvent(event);
    if (clipboard) {
        if (std::holds_alternative<WorkspaceEvent::Connected>(event.value)) clipboard->connectionReady();
        else if (std::holds_alternative<WorkspaceEvent::Disconnected>(event.value)) clipboard->resetForSender(false);
    }
}

}  // namespace velkora
