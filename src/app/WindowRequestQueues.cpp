/*
 * Fills a workspace's services with four new serial queues, each labelled by the class it serves.
 */
#include "app/WindowRequestQueues.h"

#include <memory>

#include "workspace/engine/windows/WindowCloser.h"
#include "workspace/engine/windows/WindowFrameSetter.h"
#include "workspace/engine/windows/AppMenuRequests.h"
#include "workspace/engine/windows/BackdropRequests.h"

namespace velkora {

// Replaces any queues `workspace` held, so after a second call, closes on the old and new queues
// could overlap.
void addWindowRequestQueues(SessionWorkspace::Services& workspace) {
    workspace.closeQueue = std::make_shared<SerialQueue>(WindowCloser::kQueueLabel);
    workspace.frameQueue = std::make_shared<SerialQueue>(WindowFrameSetter::kQueueLabel);
    workspace.menuQueue = std::make_shared<SerialQueue>(AppMenuRequests::kQueueLabel);
    workspace.backdropQueue = std::make_shared<SerialQueue>(BackdropRequests::kQueueLabel);
}

}  // namespace velkora
