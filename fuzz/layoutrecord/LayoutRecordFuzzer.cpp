// The receiver's stored workspace layouts, read back from a damaged or foreign defaults file. The input's
// first byte picks what the rest is: even, a sender's current layout as stored (its record's text), read
// as the layout model reads it; odd, the list of layouts saved under a name (the JSON array the defaults
// file holds). Neither read throws; what reads holds at most 9 tiles and 9 floats, names a maximized tile
// only when it has it, and is already normal; written again it reads back equal and writes the same text.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DepthBoundedJSON.h"
#include "foundation/UserDefaults.h"
#include "workspace/client/core/WorkspaceSavedLayouts.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace {

using namespace velkora;

void require(bool holds) {
    if (!holds) std::abort();
}

void checkLayout(const WorkspaceLayout& layout) {
    require(layout.tiles.size() <= WorkspaceLayout::kMaxTiles && layout.floats.size() <= WorkspaceLayout::kMaxTiles);
    if (layout.maximized) require(layout.tiles.contains(*layout.maximized));
    WorkspaceLayout again = layout;
    again.normalize();
    require(again == layout);
}

void checkCurrent(std::string_view text) {
    const auto layout = WorkspaceLayoutRecord::decodeLayout(text);
    if (!layout) return;
    checkLayout(*layout);
    const auto written = WorkspaceLayoutRecord::encoded(*layout);
    if (!written) return;  // a number that is not finite is never stored
    const auto again = WorkspaceLayoutRecord::decodeLayout(*written);
    require(again == layout);
    require(WorkspaceLayoutRecord::encoded(*again) == written);
}

void checkSaved(std::string_view text) {
    // The defaults file holds the list as a value of its own, one level inside the file's object: what
    // the program reads of it is the file's bounded parse.
    auto parsed = parseDepthBoundedJSON(text, JsonDefaultsStore::kMaxFileDepth - 1);
    if (!parsed) return;
    const std::optional<nlohmann::json> stored = std::move(*parsed);
    const auto list = WorkspaceSavedLayout::decodeList(stored);
    require(list.size() <= WorkspaceSavedLayout::kMaxCount);
    for (const auto& entry : list) checkLayout(entry.layout);
    const auto written = WorkspaceSavedLayout::encodeList(list);
    if (!written) return;
    const auto again = WorkspaceSavedLayout::decodeList(nlohmann::json::parse(written->dump()));
    require(again == list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        checkSaved(text);
    else
        checkCurrent(text);
    return 0;
}
