// Any "windowThumbnailRequest" a device may send (window ids, width, displays, a detail) against a listing
// of three windows and two displays whose captures answer at once, some with a picture and some with an
// error. Nothing traps, and every answer is about a listed window or a listed display; a request naming
// neither a listed window nor a listed display sends nothing.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "support/StillScheduler.h"
#include "workspace/catalog/WindowStills.h"

namespace {

using namespace velkora;

// Answers each capture at once: a small grey picture, or for an odd id an error.
class InstantCapture final : public StillCapture {
public:
    void captureWindow(uint32_t windowID, Done done) override { done(answer(windowID, 64, 40)); }
    void captureDisplay(uint32_t displayID, std::vector<uint32_t>, Done done) override { done(answer(displayID, 160, 90)); }

private:
    static Result<PixelBuffer> answer(uint32_t id, int width, int height) {
        if (id % 2) return failure("refused", 5);
        uint8_t* pixels = nullptr;
        PixelBuffer picture = PixelBuffer::allocate(width, height, &pixels);
        std::fill(pixels, pixels + size_t(width) * size_t(height) * 4, uint8_t(0x80));
        return picture;
    }
};

constexpr uint32_t kWindows[] = {10, 11, 12}, kDisplays[] = {1, 2};

bool listed(const auto& ids, uint32_t id) { return std::find(std::begin(ids), std::end(ids), id) != std::end(ids); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto message = fuzzing::controlMessage(data, size);
    if (message.is_discarded()) return 0;
    auto queue = std::make_shared<testing::StillScheduler>();
    std::vector<nlohmann::ordered_json> sent;
    WindowStills::Services services;
    services.queue = queue;
    services.capture = std::make_shared<InstantCapture>();
    services.list = [](auto done) { done(ShareableContentSnapshot{}); };
    auto stills = WindowStills::make(true, services, [&](const nlohmann::ordered_json& answer) { sent.push_back(answer); });
    WindowCatalogSnapshot snapshot;
    for (uint32_t id : kWindows) {
        WindowCatalogEntry entry;
        entry.windowID = id;
        entry.generation = id;
        entry.bundleID = "editor";
        entry.frame = {0, 0, double(id * 40), 300};
        snapshot.windows.push_back(entry);
    }
    stills->setSnapshot(snapshot);
    std::vector<DisplayCatalogEntry> displays;
    for (uint32_t id : kDisplays) {
        DisplayCatalogEntry entry;
        entry.displayID = id;
        entry.frame = {double(id - 1) * 1920, 0, 1920, 1080};
        displays.push_back(entry);
    }
    stills->setDisplays(displays);

    const StillRequest request = StillRequest::read(message);
    if (request.width < StillRequest::kMinWidth || request.width > StillRequest::kMaxWidth ||
        request.windowIDs.size() > StillRequest::kMaxWindows)
        std::abort();
    stills->handle(request);
    queue->drain();

    const bool namesWindow = std::any_of(request.windowIDs.begin(), request.windowIDs.end(), [](uint32_t id) { return listed(kWindows, id); });
    const bool namesDisplay = std::any_of(request.displayIDs.begin(), request.displayIDs.end(), [](uint32_t id) { return listed(kDisplays, id); }) ||
                              (request.detail && listed(kDisplays, request.detail->id));
    if (!namesWindow && !namesDisplay && !sent.empty()) std::abort();
    for (const auto& answer : sent) {
        const std::string type = answer.value("type", "");
        const uint32_t id = answer.value("id", 0u);
        if (type == "windowThumbnail" ? !listed(kWindows, id) : type == "displayThumbnail" ? !listed(kDisplays, id) : true)
            std::abort();
        if (!answer.contains("jpeg") && !answer.contains("unavailable")) std::abort();
    }
    return 0;
}
