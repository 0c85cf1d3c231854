// A device's workspace messages against a running workspace engine that knows three windows and one
// display, whose tile streams each deliver one small picture as they start: the input is JSON, one
// message or an array of them; each goes to the engine as the type it names ("workspaceRequest",
// "workspaceFocus", "workspaceRetry", "windowAction", "windowFrame", "workspaceBackdropRequest"), or,
// without one, as the type its first key's length picks, with control when the input's first byte is
// odd. Nothing throws, at most nine tiles are ever assigned or reported, every frame request is answered
// at most once, a backdrop comes only for a backdrop request, of an assigned tile, within its budget and
// once per tile (the clock stands still), and the engine keeps running whatever it was sent.
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "../ControlMessage.h"
#include "../InlineQueue.h"
#include "../ListedBrowser.h"
#include "workspace/catalog/WindowCatalog.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

namespace {

using namespace velkora;
using nlohmann::json;

// Streams that start at once and deliver one 64 x 48 picture.
class OnePictureStream final : public ScreenCaptureStream {
public:
    OnePictureStream(WindowCaptureOutput output, std::shared_ptr<Executor> executor)
        : output_(std::move(output)), executor_(std::move(executor)) {}
    void start(Completion done) override {
        uint8_t* bytes = nullptr;
        WindowCaptureSample sample;
        sample.pixels = PixelBuffer::allocate(64, 48, &bytes);
        std::memset(bytes, 0x60, 64 * 48 * 4);
        sample.info.status = WindowFrameStatus::complete;
        executor_->post([done = std::move(done), output = output_, sample] {
            done(std::nullopt);
            output.onSample(sample);
        });
    }
    void updateConfiguration(const ScreenCaptureConfiguration&, Completion done) override { done(std::nullopt); }
    void stop() override {}

private:
    WindowCaptureOutput output_;
    std::shared_ptr<Executor> executor_;
};

class OnePictureStreams final : public WindowCaptureService {
public:
    std::shared_ptr<ScreenCaptureStream> makeWindowStream(uint32_t, const ScreenCaptureConfiguration&, WindowCaptureOutput output,
                                                          std::shared_ptr<Executor> executor) override {
        return std::make_shared<OnePictureStream>(std::move(output), std::move(executor));
    }
    std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t, const ScreenCaptureConfiguration&, WindowCaptureOutput output,
                                                           std::shared_ptr<Executor> executor) override {
        return std::make_shared<OnePictureStream>(std::move(output), std::move(executor));
    }
};

const char* const kTypes[] = {"workspaceRequest", "workspaceFocus", "workspaceRetry", "windowAction", "windowFrame",
                              "workspaceBackdropRequest"};
constexpr size_t kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);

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
    // Frame changes run on the same queue, and remember into a memory of this input's own.
    services.frameQueue = queue;
    services.frameMemory = std::make_shared<WindowFrameMemory>();
    services.windowCapture = std::make_shared<OnePictureStreams>();
    services.captureOutput = queue;
    services.backdropQueue = queue;
    auto engine = WindowWorkspaceEngine::create(queue, {"host-1", 1920, 1080, 30, true}, std::move(services));
    size_t mostTiles = 0;
    size_t frameAnswers = 0;
    std::vector<std::string> backdrops;
    std::set<std::string> backdropTiles;
    WindowWorkspaceEngine::Callbacks callbacks;
    callbacks.sendMessage = [&](const nlohmann::ordered_json& message) {
        if (message.value("type", "") == "windowFrameResult") {
            ++frameAnswers;
            return;
        }
        if (message.value("type", "") == "workspaceBackdrop") {
            const auto jpeg = message.find("jpeg");
            if (jpeg == message.end() || !jpeg->is_string() || jpeg->get<std::string>().empty() ||
                jpeg->get<std::string>().size() > 700'000)
                std::abort();
            const std::string tile = message.value("tile", "");
            if (!backdropTiles.insert(tile).second) std::abort();
            backdrops.push_back(tile);
            return;
        }
        if (message.value("type", "") != "workspaceState") return;  // a view echo of the pictures composed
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
        backdrops.clear();
        engine->handleEngineRequest(type, message, control, [] { return false; });
        queue->drain();
        queue->fireTimers();
        queue->drain();
        if (frameAnswers > 1 || (type != "windowFrame" && frameAnswers != 0)) std::abort();
        if (backdrops.size() > 1 || (type != "workspaceBackdropRequest" && !backdrops.empty())) std::abort();
        for (const auto& tile : backdrops)
            if (std::none_of(engine->assignments().begin(), engine->assignments().end(),
                             [&](const WorkspaceTileAssignment& t) { return t.tileID == tile; }))
                std::abort();
        if (engine->assignments().size() > kMaxWorkspaceTiles || mostTiles > kMaxWorkspaceTiles) std::abort();
        if (!engine->state().running || engine->state().stopped) std::abort();
    }
    engine->stop();
    queue->drain();
    return 0;
}
