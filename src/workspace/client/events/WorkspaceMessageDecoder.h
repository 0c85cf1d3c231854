#pragma once
// Turns one workspace message of the sender into the model's event: the twenty types the sender reports
// its windows, apps, displays and workspace with. A type not among them, or a message that lacks or
// garbles a key it needs, gives no event (and no log line); optional keys that are absent or of the wrong
// kind take their defaults, lists and maps are read up to their bound, texts are cut to theirs, and
// pictures are decoded from base64 only when their text is within its limit. Pure: it keeps no state and
// can run on any thread (the receiver session's queue runs it).
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "workspace/client/events/WorkspaceEvent.h"

namespace velkora {

// `type` is the message's "type".
std::optional<WorkspaceEvent> decodeWorkspaceMessage(std::string_view type, const nlohmann::json& message);

}  // namespace velkora
