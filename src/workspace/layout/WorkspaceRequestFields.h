#pragma once
// Readers of the keys of a device's "workspaceRequest" that the engine takes in on every request, one
// reader per key; a missing or mistyped key takes its default, never failing the request.
#include <nlohmann/json_fwd.hpp>

#include "workspace/layout/EdgeAutoPan.h"

namespace velkora {

// "autoPan": where edge auto-pan is on: inside zoomed panes, the overview of the displays, floating
// windows. Without an object there, only the overview pans; in an object a missing or non-Boolean key
// is off.
struct WorkspaceAutoPanWire {
    bool panes = false;
    bool overview = true;
    bool floats = false;
    bool operator==(const WorkspaceAutoPanWire&) const = default;

    // `value` is what the request holds under "autoPan", null when absent.
    static WorkspaceAutoPanWire parse(const nlohmann::json* value);
    // The request's own "autoPan".
    static WorkspaceAutoPanWire ofRequest(const nlohmann::json& request);
    nlohmann::ordered_json json() const;
    // The device's first switches: each of the three on when the policy covers that surface.
    static WorkspaceAutoPanWire of(const AutoPanPolicy& policy);
};

}  // namespace velkora
