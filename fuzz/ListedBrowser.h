#pragma once
// A window browser for the workspace engine's fuzz targets: one display, and the listings the target
// hands it.
#include "workspace/catalog/WindowBrowserService.h"

namespace velkora::fuzzing {

class ListedBrowser final : public WindowBrowserService {
public:
    void start() override {}
    void setActive(bool) override {}
    void scheduleRefresh(bool) override {}
    void displaysChanged() override {}
    void handleRequest(const nlohmann::json&, std::function<bool()>, bool, std::function<bool()>) override {}
    void stop() override {}
    std::vector<ListedDisplay> listedDisplays() const override { return {{1, "Left", {0, 0, 1920, 1080}}}; }
    void list(const WindowCatalogSnapshot& snapshot) { notifySnapshot(snapshot); }
};

}  // namespace velkora::fuzzing
