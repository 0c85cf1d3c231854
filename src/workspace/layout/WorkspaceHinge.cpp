/*
 * Converts a hinge to and from its JSON object of a rectangle and an orientation.
 */
#include "workspace/layout/WorkspaceHinge.h"

#include <nlohmann/json.hpp>

#include "foundation/WireJSON.h"

namespace velkora {

std::optional<WorkspaceHinge> WorkspaceHinge::read(const nlohmann::json& value) {
    const auto* rect = wire::member(value, "rect");
    auto band = rect ? WorkspaceRect::read(*rect) : std::nullopt;
    auto orientation = wire::readEnum<WorkspaceAxis>(value, "orientation");
    // Both parts are required: a missing orientation refuses the hinge instead of falling back to
    // the field's vertical default.
    if (!band || !orientation) return std::nullopt;
    return WorkspaceHinge{*band, *orientation};
}

nlohmann::ordered_json WorkspaceHinge::json() const {
    return {{"rect", rect.json()}, {"orientation", std::string(rawValue(orientation))}};
}

}  // namespace velkora
