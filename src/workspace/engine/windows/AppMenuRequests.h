#pragma once
// The device's menu requests: one level of the menu bar of the program behind a tile ("menuRequest",
// answered with "menu") and the press of one of its items ("menuPress", answered with "menuResult").
// Runs on the engine's queue; holds no lock. Menus are read and pressed on the menu queue, since a slow
// program can keep a read waiting; the replies come back through the engine's way back and go out only
// while the engine runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Executor.h"
#include "platform/desktop/AppMenus.h"
#include "platform/desktop/HostWindows.h"
#include "workspace/engine/windows/WindowRequestHost.h"

namespace velkora {

class AppMenuRequests {
public:
    static constexpr const char* kQueueLabel = "drox.workspace.menus";

    struct Services {
        // The programs' menus; none: every read answers that menus cannot be read.
        std::shared_ptr<AppMenus> menus;
        // This computer's windows, to bring a program forward before its item is pressed; none: it is not.
        std::shared_ptr<HostWindows> windows;
        // Where menus are read and pressed.
        std::shared_ptr<Executor> menuQueue;
    };

    AppMenuRequests(WindowRequestHost& host, Services services);

    void handleRequest(const nlohmann::json& message, bool control);
    // `current` is asked before the program is brought forward and again right before the press.
    void handlePress(const nlohmann::json& message, bool control, const WindowControlCheck& current);

private:
    // The menus of the program behind a tile: the tile, when it shows a program's window.
    struct MenuTile {
        std::string tileID;
        int32_t pid = 0;
        uint32_t windowID = 0;
    };
    std::optional<MenuTile> menuTile(const std::optional<std::string>& tile) const;

    WindowRequestHost& host_;
    const Services services_;
};

}  // namespace velkora
