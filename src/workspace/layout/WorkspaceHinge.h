#pragma once
// The hinge band of a folding or two-part device screen, in unit canvas coordinates. A vertical hinge
// runs the full height and splits the screen into left and right (only its x and width matter); a
// horizontal one runs the full width and splits top from bottom (only its y and height matter).
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "foundation/WireEnum.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

enum class WorkspaceAxis { horizontal, vertical };

template <>
struct WireEnumTraits<WorkspaceAxis> {
    static constexpr std::array<std::string_view, 2> raw{"horizontal", "vertical"};
};

struct WorkspaceHinge {
    WorkspaceRect rect;
    WorkspaceAxis orientation = WorkspaceAxis::vertical;
    bool operator==(const WorkspaceHinge&) const = default;

    // {"rect": rect object, "orientation": "horizontal" or "vertical"}; none otherwise.
    static std::optional<WorkspaceHinge> read(const nlohmann::json& value);
    nlohmann::ordered_json json() const;
};

}  // namespace velkora
