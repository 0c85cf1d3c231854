#pragma once
// The one drag under way over the workspace picture: what is dragged (a window or display entry of the
// picker, a pane or one of its tabs, an app, a floating window), where the pointer is (window
// coordinates, the space of the picture and zone frames the views report), the tab's source when the
// drag began, and whether the drop makes a pane or a floating window. An app drop that does not come
// down to one window is handed on as an `AppDrop`.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/WireEnum.h"
#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/layout/WorkspaceDrop.h"
#include "workspace/layout/WorkspaceSource.h"

namespace velkora {

// "pane" or "float", as the defaults store it under "workspace.defaultPlacement".
enum class WorkspacePlacement { pane, floating };

template <>
struct WireEnumTraits<WorkspacePlacement> {
    static constexpr std::array<std::string_view, 2> raw{"pane", "float"};
};

struct WorkspaceDrag {
    struct Window {
        CatalogWindowItem window;
        bool operator==(const Window&) const = default;
    };
    struct Pane {
        std::string tile;
        std::optional<int> tab;  // none: the whole pane
        bool operator==(const Pane&) const = default;
    };
    struct App {
        SenderAppItem app;
        bool operator==(const App&) const = default;
    };
    struct Float {
        std::string tile;
        bool operator==(const Float&) const = default;
    };
    using Item = std::variant<Window, Pane, App, Float>;

    Item item;
    WorkspacePoint location;
    std::optional<WorkspaceSource> tabSource;
    WorkspacePlacement placement = WorkspacePlacement::pane;
    bool operator==(const WorkspaceDrag&) const = default;

    // The kind and the tile or window ID, never a title: what the drag's log lines name.
    static std::string describe(const Item& item);
};

// An app dropped where more or fewer than one of its windows could land: the app, its listed windows,
// where it was dropped and, for a floating drop, the centre the float was asked for.
struct WorkspaceAppDrop {
    std::string id;
    SenderAppItem app;
    std::vector<CatalogWindowItem> windows;
    WorkspaceWindowDrop target;
    std::optional<WorkspacePoint> floatAt;
    bool operator==(const WorkspaceAppDrop&) const = default;
};

}  // namespace velkora
