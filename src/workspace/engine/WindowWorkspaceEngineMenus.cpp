// The workspace engine's answers to the device's menu requests: one level of the menu bar of the program
// behind a tile ("menuRequest", answered with "menu") and the press of one of its items ("menuPress",
// answered with "menuResult"). Menus are read and pressed on the menu queue, since a slow program can
// keep a read waiting; the replies go out from the engine's queue, and only while the engine runs.
#include "workspace/engine/AppMenuMessages.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

namespace velkora {
namespace {

std::shared_ptr<Executor> sharedMenuQueue() {
    static auto queue = std::make_shared<SerialQueue>("drox.workspace.menus");
    return queue;
}

}  // namespace

std::optional<WindowWorkspaceEngine::MenuTile> WindowWorkspaceEngine::menuTile(const std::optional<std::string>& tile) const {
    if (!tile) return std::nullopt;
    for (const auto& assignment : assignments_) {
        if (assignment.tileID != *tile) continue;
        // Only a tile that shows a program's window has menus.
        if ((assignment.windowID & WorkspaceTileAssignment::kPseudoWindowBit) || assignment.pid <= 0) return std::nullopt;
        return MenuTile{assignment.tileID, assignment.pid, assignment.windowID};
    }
    return std::nullopt;
}

void WindowWorkspaceEngine::handleMenuRequest(const nlohmann::json& message, bool control) {
    const auto request = AppMenuRequest::read(message);
    if (!control) return sendMessage(menuFailure(request, "control"));
    const auto tile = menuTile(request.tile);
    if (!tile || !menuRequestPathIsValid(request.path)) return sendMessage(menuFailure(request, "notFound"));
    if (!services_.menus) return sendMessage(menuFailure(request, "accessibility"));
    auto queue = services_.menuQueue ? services_.menuQueue : sharedMenuQueue();
    queue->post([weak = weak_from_this(), menus = services_.menus, tile = *tile, request] {
        const bool accessible = menus->accessible();
        auto level = accessible ? menus->read(tile.pid, request.path) : std::nullopt;
        if (auto engine = weak.lock())
            engine->post([tile, request, accessible, level = std::move(level)](WindowWorkspaceEngine& engine) {
                if (!engine.running_ || engine.stopped_) return;
                if (level) return engine.sendMessage(menuReply(tile.tileID, request, *level));
                engine.sendMessage(menuFailure(request, accessible ? "unavailable" : "accessibility"));
            });
    });
}

void WindowWorkspaceEngine::handleMenuPress(const nlohmann::json& message, bool control, const CurrencyCheck& current) {
    const auto press = AppMenuPress::read(message);
    if (!control) return sendMessage(menuResult(press.req, false, "control"));
    const auto tile = menuTile(press.tile);
    // A menu of the bar alone is never pressed: an item inside it is.
    if (!tile || !validMenuPressPath(press.path, press.titles) || press.path.size() < 2)
        return sendMessage(menuResult(press.req, false, "notFound"));
    if (!services_.menus) return sendMessage(menuResult(press.req, false, "changed"));
    // The program comes forward first, as when its menu is used on this computer.
    if (services_.windows && current()) services_.windows->activate(tile->windowID);
    auto queue = services_.menuQueue ? services_.menuQueue : sharedMenuQueue();
    queue->post([weak = weak_from_this(), menus = services_.menus, tile = *tile, press, current] {
        // The item may quit the program or delete something: control is asked again right before.
        const bool pressed = current() && menus->press(tile.pid, press.path, press.titles);
        if (auto engine = weak.lock())
            engine->post([press, pressed](WindowWorkspaceEngine& engine) {
                engine.log(std::string("workspace: menu item pressed ok=") + (pressed ? "true" : "false") +
                           " depth=" + std::to_string(press.path.size()));
                if (!engine.running_ || engine.stopped_) return;
                engine.sendMessage(menuResult(press.req, pressed, "changed"));
                engine.scheduleFollowUpRefreshes();
            });
    });
}

}  // namespace velkora
