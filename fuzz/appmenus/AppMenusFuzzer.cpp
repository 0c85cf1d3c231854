// Menu messages from both ends: the input is JSON, one message or an array of them. "menuRequest" and
// "menuPress" go to a running workspace engine with one window tile whose program publishes a small menu
// bar, with control when the input's first byte is odd; "menu" and "menuResult" (any other message too)
// go to the receiver's menu bar model, which shows that tile's menus with one menu open. Nothing throws,
// every request and press is answered exactly once in a message that serialises, and the model never
// holds more items than a menu may have.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../ControlMessage.h"
#include "../InlineQueue.h"
#include "../ListedBrowser.h"
#include "workspace/client/menus/AppMenuModel.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

namespace {

using namespace velkora;
using nlohmann::json;

class SmallMenus final : public AppMenus {
public:
    bool accessible() override { return true; }
    std::optional<AppMenuLevel> read(int, const std::vector<int>& path) override {
        if (path.size() > 1) return std::nullopt;
        return AppMenuLevel{"Editor", {AppMenuItem{1, "File", true, false, false, true, std::nullopt},
                                       AppMenuItem{2, "Edit", false, false, true, false, std::nullopt}}};
    }
    bool press(int, const std::vector<int>& path, const std::vector<std::string>&) override { return path.size() == 2; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const json input = fuzzing::controlMessage(data + 1, size - 1);
    if (input.is_discarded()) return 0;
    const bool control = data[0] & 1;

    auto queue = std::make_shared<fuzzing::HeldTimersQueue>();
    auto browser = std::make_shared<fuzzing::ListedBrowser>();
    WindowWorkspaceEngine::Services services{browser, std::make_shared<NoStageManager>(),
                                             std::make_shared<NoMissionControl>(), [](std::string_view) {}};
    services.menus = std::make_shared<SmallMenus>();
    services.menuQueue = queue;
    auto engine = WindowWorkspaceEngine::create(queue, {"host-1", 1920, 1080, 30, true}, std::move(services));
    size_t menus = 0, results = 0;
    WindowWorkspaceEngine::Callbacks callbacks;
    callbacks.sendMessage = [&](const nlohmann::ordered_json& message) {
        const std::string type = message.value("type", "");
        if (type != "menu" && type != "menuResult") return;
        (void)message.dump();  // throws on text that is not UTF-8
        ++(type == "menu" ? menus : results);
    };
    engine->setCallbacks(std::move(callbacks));
    engine->start();
    queue->drain();
    WindowCatalogSnapshot snapshot;
    snapshot.windows.push_back(
        {.windowID = 7, .generation = 1, .pid = 70, .bundleID = "b", .appName = "A", .title = "T", .frame = {0, 0, 400, 300}});
    browser->list(snapshot);
    queue->drain();
    engine->handleEngineRequest(
        "workspaceRequest",
        json{{"tiles", json::array({{{"id", "t1"}, {"window", 7}, {"gen", 1}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}})}}, control,
        [] { return true; });
    queue->drain();

    AppMenuModel model(*queue);
    model.send = [](const nlohmann::ordered_json& message) {
        (void)message.dump();
        return true;
    };
    model.setAvailable(true);
    model.requestMenu("t1", "b", "Editor", true);
    model.openTopMenu(AppMenuEntry{1, "File", true, false, false, true, std::nullopt});

    const std::vector<json> messages = input.is_array() ? input.get<std::vector<json>>() : std::vector<json>{input};
    for (const auto& message : messages) {
        const std::string type = message.is_object() ? message.value("type", std::string()) : std::string();
        if (type == "menuRequest" || type == "menuPress") {
            menus = results = 0;
            engine->handleEngineRequest(type, message, control, [] { return true; });
            queue->drain();
            if ((type == "menuRequest" ? menus : results) != 1 || (type == "menuRequest" ? results : menus) != 0) std::abort();
            continue;
        }
        if (type == "menuResult") {
            model.handlePressResult(message.value("ok", false) == true, std::nullopt);
        } else {
            const auto reply = AppMenuReply::decode(message);
            model.handleReply(reply);
            for (const auto& item : reply.items)
                if (!item.separator) model.openSubmenu(item);
        }
        queue->fireTimers();
        queue->drain();
        if (model.top().size() > 160) std::abort();
        for (const auto& level : model.open())
            if (level.items.size() > 160 || level.path.size() > 8) std::abort();
    }
    engine->stop();
    queue->drain();
    return 0;
}
