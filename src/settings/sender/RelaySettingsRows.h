#pragma once
// The relay's rows on a Remote Access page: the switch, a one-line status, two captions and, for this
// computer's role, its relay ID with a Copy button (the ID a device needs to reach it through the relay).
// They show a RelayHubModel and write only through its hub. Main actor.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsPage.h"

namespace velkora {

class RelayHubModel;

// "Copied" stays on the relay ID row for as long as the row is shown.
struct RelayIDRowState {
    bool shown = false;
    bool copied = false;
};

std::optional<std::string> relayStatusLine(const RelayHubModel& model);

// `copy` puts text on the clipboard; `changed` asks for the page to be drawn again.
std::vector<SettingsRow> relaySettingsRows(RelayHubModel& model, RelayIDRowState& idRow,
                                           const std::function<void(const std::string&)>& copy,
                                           const std::function<void()>& changed);

}  // namespace velkora
