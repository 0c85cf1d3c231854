#pragma once
// A sender controller for view and model tests: on a manual main actor with a quiet application host and
// the receiver controller it needs, in a private home. The device reconnects it asks for are recorded in
// `reconnected`; sessions a test adds with `recordedSession` record their commands in `calls`.
#include <memory>
#include <string>
#include <vector>

#include "devices/controller/SenderController.h"
#include "receiver/role/ReceiverController.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/SessionHostFakes.h"
#include "support/TempHome.h"

namespace velkora::testing {

struct RecordedSenderController {
    TempHome home;
    ManualScheduler main;
    MemoryDefaults defaults;
    QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    std::vector<std::string> reconnected;
    SenderController controller{defaults, host, receiver, main, [this] {
                                    SenderController::Services services;
                                    services.connectToDevice = [this](const std::string& peer) { reconnected.push_back(peer); };
                                    return services;
                                }()};
    std::vector<std::string> calls;
};

}  // namespace velkora::testing
