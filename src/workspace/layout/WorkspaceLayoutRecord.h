#pragma once
// The stored form of a layout: a flat JSON record ("schema", "root", "tiles", "maximized", "floats")
// written with sorted keys, and the reader that rebuilds a layout from it. The reader refuses a record
// with a wrong JSON type anywhere and repairs everything else: at most 9 tiles, 8 tabs, 9 floats and 31
// tree nodes are read, odd values take their defaults, every kept text is of bounded length (a longer
// one reads as absent), and the result is normalised.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

struct WorkspaceLayoutRecord {
    // The record of a layout: tree tiles depth first, then the floats; "schema" 4 with floats, else 3.
    static nlohmann::json make(const WorkspaceLayout& layout);
    // Compact JSON with every object's keys in ascending order; none when a number is not finite.
    static std::optional<std::string> encoded(const WorkspaceLayout& layout);
    // A stored current layout: none when the text is not a readable record, its "schema" is below 1, or
    // it nests deeper than kMaxStoredDepth (refused as it is read, before anything walks it). A chain of
    // the 31 tree nodes the reader takes nests 62 levels with the record's own object.
    static constexpr int kMaxStoredDepth = 64;
    static std::optional<WorkspaceLayout> decodeLayout(std::string_view text);
    // A record value already parsed (a saved layout's "record" is read without the schema test); none
    // when a key holds the wrong JSON type.
    static std::optional<WorkspaceLayout> read(const nlohmann::json& record);
};

}  // namespace velkora
