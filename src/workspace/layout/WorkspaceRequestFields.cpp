/*
 * Converts the auto-pan switches between JSON, the wire struct and the engine's policy, tolerating
 * bad input instead of reporting it.
 */
#include "workspace/layout/WorkspaceRequestFields.h"

#include <nlohmann/json.hpp>

#include "foundation/WireJSON.h"

namespace velkora {

WorkspaceAutoPanWire WorkspaceAutoPanWire::parse(const nlohmann::json* value) {
    // Here the member defaults apply, with overview on; an object takes the other path, so
    // {"panes": true} turns overview off.
    if (!value || !value->is_object()) return {};
    auto on = [&](const char* key) {
        const auto* flag = wire::member(*value, key);
        return flag && flag->is_boolean() && flag->get<bool>();
    };
    return {on("panes"), on("overview"), on("floats")};
}

WorkspaceAutoPanWire WorkspaceAutoPanWire::ofRequest(const nlohmann::json& request) {
    return parse(wire::member(request, "autoPan"));
}

// Switches that are off are written too, so parsing the result gives an equal value.
nlohmann::ordered_json WorkspaceAutoPanWire::json() const {
    return {{"panes", panes}, {"overview", overview}, {"floats", floats}};
}

WorkspaceAutoPanWire WorkspaceAutoPanWire::of(const AutoPanPolicy& policy) {
    return {policy.covers(AutoPanSurface::panes), policy.covers(AutoPanSurface::overview),
            policy.covers(AutoPanSurface::floats)};
}

}  // namespace velkora
