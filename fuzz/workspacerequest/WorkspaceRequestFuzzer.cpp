// A device's workspace messages against a running workspace engine that knows three windows and one
// display: the input is JSON, one message or an array of them; each goes to the engine as the type it
// names ("workspaceRequest", "workspaceFocus", "workspaceRetry", "windowAction", "windowFrame"), or,
// without one, as the type its first key's length picks, with control when the input's first byte is
// odd. Nothing throws, at most nine tiles are ever assigned or reported, every frame request is answered
// at most once, and the engine keeps running whatever it was sent.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../InlineQueue.h"
#include "workspace/catalog/WindowCatalog.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

namespace {

using namespace velkora;
using nlohmann::json;

class ListedBrowser final : public WindowBrowserService {
public:
    void start() override {}
    void setActive(bool) override {}
    void scheduleRefresh(bool) override {}
    void displaysChanged() override {}
    void handleRequest(const json&, std::function<bool()>, bool, std::function<bool()>) override {}
    void stop() override {}
    std::vector<ListedDisplay> listedDisplays() const override { return {{1, "Left", {0, 0, 1920, 1080}}}; }
    void list(const WindowCatalogSnapshot& snapshot) { notifySnapshot(snapshot); }
};

const char* const kTypes[] = {"workspaceRequest", "workspaceFocus", "workspaceRetry", "windowAction", "windowFrame"};
constexpr size_t kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const json input = json::parse(data + 1, data + size, nullptr, false);
    if (input.is_discarded()) return 0;
    const bool control = data[0] & 1;

    auto queue = std::make_shared<fuzzing::HeldTimersQueue>();
    auto browser = std::make_shared<ListedBrowser>();
    WindowWorkspaceEngine::Services services{browser, std::make_shared<NoStageManager>(),
                                             std::make_shared<NoMissionControl>(), [](std::string_view) {}};
    // Frame changes run on the same queue, and remember into a memory of this input's own.
    services.frameQueue = queue;
    services.frameMemory = std::make_shared<WindowFrameMemory>();
    auto engine = WindowWorkspaceEngine::create(queue, {"host-1", 1920, 1080, 30, true}, std::move(services));
    size_t mostTiles = 0;
    size_t frameAnswers = 0;
    WindowWorkspaceEngine::Callbacks callbacks;
    callbacks.sendMessage = [&](const nlohmann::ordered_json& message) {
        if (message.value("type", "") == "windowFrameResult") {
            ++frameAnswers;
            return;
        }
        const auto tiles = message.find("tiles");
        if (tiles == message.end() || !tiles->is_array()) std::abort();
        mostTiles = std::max(mostTiles, tiles->size());
    };
    engine->setCallbacks(std::move(callbacks));
    engine->start();
    queue->drain();
    WindowCatalogSnapshot snapshot;
    for (uint32_t id : {7u, 8u, 9u})
        snapshot.windows.push_back({.windowID = id, .generation = id - 6, .pid = int32_t(id * 10), .bundleID = "b",
                                    .appName = "A", .title = "T", .frame = {0, 0, 400, 300}});
    browser->list(snapshot);
    queue->drain();

    const std::vector<json> messages = input.is_array() ? input.get<std::vector<json>>() : std::vector<json>{input};
    for (const auto& message : messages) {
        std::string type;
        if (message.is_object() && message.contains("type") && message["type"].is_string()) type = message["type"];
        else type = kTypes[(message.is_object() && !message.empty() ? message.begin().key().size() : 0) % kTypeCount];
        frameAnswers = 0;
        engine->handleEngineRequest(type, message, control, [] { return false; });
        queue->drain();
        queue->fireTimers();
        queue->drain();
        if (frameAnswers > 1 || (type != "windowFrame" && frameAnswers != 0)) std::abort();
        if (engine->assignments().size() > kMaxWorkspaceTiles || mostTiles > kMaxWorkspaceTiles) std::abort();
        if (!engine->state().running || engine->state().stopped) std::abort();
    }
    engine->stop();
    queue->drain();
    return 0;
}
