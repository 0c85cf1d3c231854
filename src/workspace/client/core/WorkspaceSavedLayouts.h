#pragma once
// Layouts the user saved under a name for one sender: newest first, at most 8, each with a random ID so
// two of one name stay apart. Stored as one JSON array of {"id", "name", "record"}, the record being the
// layout's stored form.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

struct WorkspaceSavedLayout {
    static constexpr size_t kMaxCount = 8;
    static constexpr size_t kMaxNameLength = 40;  // user-perceived characters

    std::string id;
    std::string name;
    WorkspaceLayout layout;
    bool operator==(const WorkspaceSavedLayout&) const = default;

    // None when a layout cannot be written (a number that is not finite).
    static std::optional<nlohmann::json> encodeList(const std::vector<WorkspaceSavedLayout>& list);
    // The first 8 entries; an empty list when the value is absent or any entry does not read.
    static std::vector<WorkspaceSavedLayout> decodeList(const std::optional<nlohmann::json>& value);
    // The name a typed one is saved under: trimmed, cut to 40 characters, and for an empty result
    // "Layout n" with the first n from the list's size plus 1 that no entry is named.
    static std::string nameFor(const std::string& typed, const std::vector<WorkspaceSavedLayout>& list);
    // The list with `entry` in front, entries of its name gone and the oldest beyond 8 dropped.
    static std::vector<WorkspaceSavedLayout> inserting(const std::vector<WorkspaceSavedLayout>& list,
                                                       WorkspaceSavedLayout entry);
};

}  // namespace velkora
