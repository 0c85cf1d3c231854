// Any bytes as a stored last switch, as a stored Dock record, as the shortcuts tool's listing and as its
// error output: a record decodes or is absent and one that decodes is stored again the same; a listing
// names only the two shortcuts and their numbered copies, in order; a summary is one line of at most 160
// characters. Nothing throws.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/DepthBoundedJSON.h"
#include "foundation/text/Graphemes.h"
#include "stagemanager/StageManagerShortcutInstaller.h"
#include "stagemanager/StageManagerStatus.h"
#include "stagemanager/ToolRunner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto change = StageManagerStatus::Change::decode(bytes)) {
        if (StageManagerStatus::Change::decode(change->encoded()) != change) std::abort();
    }
    // A Dock record is read as a member of a stored change, one level inside it, through its bounded parse.
    if (const auto json = parseDepthBoundedJSON(bytes, StageManagerStatus::Change::kMaxStoredDepth - 1)) {
        if (const auto dock = DockSettings::fromJSON(*json)) {
            if (DockSettings::fromJSON(dock->toJSON()) != dock) std::abort();
        }
    }
    const auto listing = StageManagerShortcutInstaller::parseShortcutList(bytes);
    for (const auto& name : listing.present)
        if (name != StageManagerShortcutInstaller::kOffName && name != StageManagerShortcutInstaller::kOnName) std::abort();
    if (!std::is_sorted(listing.copies.begin(), listing.copies.end())) std::abort();
    for (const auto& copy : listing.copies)
        if (copy.rfind(StageManagerShortcutInstaller::kOffName, 0) != 0 && copy.rfind(StageManagerShortcutInstaller::kOnName, 0) != 0)
            std::abort();
    if (const auto summary = ToolRunner::summary(bytes)) {
        if (summary->empty() || graphemeCount(*summary) > 160 || summary->find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
