// Any bytes as a desktop entry in a scanned applications folder beside a good one, then any "appLaunch" and
// "appCatalogRequest" a device may send against the index of that scan. A bad entry is skipped and the scan
// goes on (the good entry is always listed); an entry is listed only with a name; nothing is started
// unless the request passes its reading; nothing traps.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string_view>

#include "../ControlMessage.h"
#include "../PrivateFolders.h"
#include "support/StillScheduler.h"
#include "workspace/apps/DesktopEntryScan.h"
#include "workspace/catalog/AppRequests.h"

namespace {

using namespace velkora;
namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path made = [] {
        fs::path path = fuzzing::usePrivateFolders("desktop-entries") / "applications";
        fs::create_directories(path);
        std::ofstream(path / "good.desktop") << "[Desktop Entry]\nType=Application\nName=Good\nExec=/bin/true\n";
        return path;
    }();
    return made;
}

// An index of one scan that never starts anything: it counts what it is asked to start.
struct ScannedApps final : InstalledApps {
    std::vector<AppCatalogEntry> entries;
    int launches = 0;
    void fetchEntries(AppCatalog::Fetched done) override { done(entries, 1); }
    std::optional<AppCatalogEntry> lookup(const std::string&) const override { return std::nullopt; }
    Located locate(const std::string&) override { return {}; }
    Result<int32_t> launch(const std::string&) override {
        ++launches;
        return failure("not started here", 5);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Up to the last line break the entry, after it the device's request.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n') == std::string_view::npos ? input.size() : input.rfind('\n');
    {
        std::ofstream(folder() / "fuzzed.desktop", std::ios::binary | std::ios::trunc) << input.substr(0, split);
    }
    auto apps = std::make_shared<ScannedApps>();
    apps->entries = scanDesktopEntries({folder().string()});
    bool good = false;
    for (const auto& entry : apps->entries) {
        if (entry.name.empty() || entry.id.empty()) std::abort();
        good = good || entry.id == "good";
    }
    if (!good || apps->entries.size() > 2) std::abort();

    auto request = fuzzing::controlMessage(input.substr(std::min(split + 1, input.size())));
    if (request.is_discarded() || !request.is_object()) return 0;
    auto queue = std::make_shared<testing::StillScheduler>();
    std::vector<nlohmann::ordered_json> sent;
    auto requests = AppRequests::make(true, {queue, apps, {}, {}}, [&](const nlohmann::ordered_json& m) { sent.push_back(m); },
                                      [] { return true; }, {});
    const bool readable = std::holds_alternative<AppLaunchRequest>(parseAppLaunch(request, true));
    requests->launchRequest(request, true, {}, {});
    requests->catalogRequest(request, [] { return std::nullopt; });
    queue->drain();
    if (!readable && apps->launches != 0) std::abort();
    for (const auto& message : sent) {
        const std::string type = message.value("type", "");
        if (type == "appLaunchResult" ? !readable || message.value("ok", true) : type != "appCatalog") std::abort();
    }
    return 0;
}
