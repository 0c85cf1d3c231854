// Any bytes a device may have uploaded, named .png, .jpg, .mp4 or .txt, through the preview and the
// thumbnail of the file service. The first byte picks the name's extension and the requested edge; the
// rest is the file. The service must answer without crashing, within the memory the sanitizers allow,
// with exactly one "preview" reply (a picture inside the asked square, text, or "noPreview") and one
// "thumb".
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "../FilesFuzzService.h"

using namespace velkora;

namespace {
constexpr const char* kPreviewRootID = "2C4E6A8B-1D3F-4E5A-9B7C-0D2E4F6A8B1C";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static constexpr const char* kNames[] = {"item.png", "item.jpg", "item.mp4", "item.txt"};
    const std::string name = kNames[data[0] & 3];
    const int edge = 16 + (data[0] >> 2) * 32;
    const auto& t = velkora::fuzzing::filesFuzzTree("files_preview");
    for (const char* other : kNames) std::filesystem::remove(t.shared / other);
    std::ofstream(t.shared / name, std::ios::binary).write(reinterpret_cast<const char*>(data) + 1, std::streamsize(size - 1));

    auto made = velkora::fuzzing::filesFuzzService(t, kPreviewRootID);
    auto& service = made.service;
    auto& queue = made.queue;
    int previews = 0;
    int thumbs = 0;
    service->sendMessage = [&](const nlohmann::ordered_json& reply) {
        if (!reply.is_object() || reply.value("type", "") != "files") std::abort();
        const std::string op = reply.value("op", "");
        previews += op == "preview" ? 1 : 0;
        thumbs += op == "thumb" ? 1 : 0;
        if (reply.contains("jpeg")) {
            const int most = op == "preview" ? std::clamp(edge, 64, 1600) : std::clamp(edge, 32, 256);
            if (reply.value("w", 0) < 1 || reply.value("w", 0) > most || reply.value("h", 0) < 1 ||
                reply.value("h", 0) > most)
                std::abort();
        } else if (op == "preview" && !reply.contains("text") && reply.value("error", "") != "noPreview") {
            std::abort();
        }
    };
    velkora::fuzzing::grantFilesFuzzService(made, {FilesCapability::browse});
    service->handleRequest({{"type", "filesRequest"}, {"op", "preview"}, {"root", kPreviewRootID},
                            {"path", {name}}, {"max", edge}},
                           false);
    queue->drain();
    service->handleRequest({{"type", "filesRequest"}, {"op", "thumbs"}, {"root", kPreviewRootID},
                            {"path", nlohmann::json::array()}, {"names", {name}}, {"max", edge}},
                           false);
    queue->drain();
    service->stop();
    if (previews != 1 || thumbs != 1) std::abort();
    return 0;
}
