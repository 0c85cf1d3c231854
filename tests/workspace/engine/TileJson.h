#pragma once
// Small builders of the tile objects a device's "workspaceRequest" carries, for the engine's tests.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace velkora::testing {

// `tile` with the keys of `changes` set to theirs.
inline nlohmann::json withChanges(nlohmann::json tile, const nlohmann::json& changes) {
    tile.update(changes);
    return tile;
}

// `tile` as a floating tile at stacking order `z`.
inline nlohmann::json floatTile(nlohmann::json tile, int64_t z) {
    tile["layer"] = "float";
    tile["z"] = z;
    return tile;
}

}  // namespace velkora::testing
