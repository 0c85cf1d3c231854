/*
 * Answers menu reads and presses in three hops: checks on the engine's queue, the slow menu call
 * on the menu queue, and the reply back through the host's way back. What the later hops need is
 * copied into the closures, so they do not depend on a tile assignment that may have changed
 * meanwhile. Refusals found by the checks are sent at once, without reaching the menu queue.
 */
#include "workspace/engine/windows/AppMenuRequests.h"

#include <nlohmann/json.hpp>

#include "workspace/engine/windows/AppMenuMessages.h"

namespace velkora {

AppMenuRequests::AppMenuRequests(WindowRequestHost& host, Services services)
    : host_(host), services_(std::move(services)) {}

std::optional<AppMenuRequests::MenuTile> AppMenuRequests::menuTile(const std::optional<std::string>& tile) const {
    if (!tile) return std::nullopt;
    const WorkspaceTileAssignment* assignment = host_.tile(*tile);
    if (!assignment) return std::nullopt;
    // Only a tile that shows a program's window has menus.
    if ((assignment->windowID & WorkspaceTileAssignment::kPseudoWindowBit) || assignment->pid <= 0) return std::nullopt;
    // Copies the values out, because the assignment pointer belongs to the host and the result
    // travels to another queue.
    return MenuTile{assignment->tileID, assignment->pid, assignment->windowID};
}

void AppMenuRequests::handleRequest(const nlohmann::json& message, bool control) {
    // Read before the control check, so that a refusal can still echo the path, tile and "req".
    const auto request = AppMenuRequest::read(message);
    if (!control) return host_.sendMessage(menuFailure(request, "control"));
    const auto tile = menuTile(request.tile);
    if (!tile || !menuRequestPathIsValid(request.path)) return host_.sendMessage(menuFailure(request, "notFound"));
    if (!services_.menus) return host_.sendMessage(menuFailure(request, "accessibility"));
    services_.menuQueue->post([this, back = host_.wayBack(), menus = services_.menus, tile = *tile, request] {
        const bool accessible = menus->accessible();
        auto level = accessible ? menus->read(tile.pid, request.path) : std::nullopt;
        // An empty level has two causes, so `accessible` travels along to choose between
        // "unavailable" and "accessibility".
        back.post([this, tile, request, accessible, level = std::move(level)] {
            if (!host_.running()) return;
            if (level) return host_.sendMessage(menuReply(tile.tileID, request, *level));
            host_.sendMessage(menuFailure(request, accessible ? "unavailable" : "accessibility"));
        });
    });
}

void AppMenuRequests::handlePress(const nlohmann::json& message, bool control, const WindowControlCheck& current) {
    const auto press = AppMenuPress::read(message);
    if (!control) return host_.sendMessage(menuResult(press.req, false, "control"));
    const auto tile = menuTile(press.tile);
    // A menu of the bar alone is never pressed: an item inside it is.
    if (!tile || !validMenuPressPath(press.path, press.titles) || press.path.size() < 2)
        return host_.sendMessage(menuResult(press.req, false, "notFound"));
    // Without menus the answer is "changed", the same as for a press that fails.
    if (!services_.menus) return host_.sendMessage(menuResult(press.req, false, "changed"));
    // The program comes forward first, as when its menu is used on this computer.
    if (services_.windows && current()) services_.windows->activate(tile->windowID);
    // `current` is copied along and called here on the menu queue, after its call above on the
    // engine's queue, so it has to work on both.
    services_.menuQueue->post([this, back = host_.wayBack(), menus = services_.menus, tile = *tile, press, current] {
        // The item may quit the program or delete something: control is asked again right before.
        const bool pressed = current() && menus->press(tile.pid, press.path, press.titles);
        // The outcome is logged even if the engine has stopped meanwhile; only the reply and the
        // new listings depend on it running.
        back.post([this, press, pressed] {
            host_.log(std::string("workspace: menu item pressed ok=") + (pressed ? "true" : "false") +
                      " depth=" + std::to_string(press.path.size()));
            if (!host_.running()) return;
            // "changed" reaches the device only when `pressed` is false, as menuResult() drops it
            // otherwise. The listings are followed up in both cases.
            host_.sendMessage(menuResult(press.req, pressed, "changed"));
            host_.followUpListings();
        });
    });
}

}  // namespace velkora
