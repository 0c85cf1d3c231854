#pragma once
// JSON text read into a value with a bound on its nesting: the parse stops before it builds the array or
// object one level past `maxDepth`, so no tree deeper than that is ever made. The library's own parse
// builds any depth, and every later walk of such a tree (a copy, a dump, a comparison) recurses once per
// level: a value nested a million deep overflows the stack of whoever touches it. The top-level array or
// object counts as one level. simdjson reads the text (several times faster than the library, which bounds
// how fast a peer's large messages go through); whatever it refuses or might read otherwise is read by the
// library's own parse, which so decides every refusal and its reason. Pure; any thread (each keeps a
// simdjson parser of its own for texts up to half a megabyte).
#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"

namespace velkora {

enum class DepthBoundedRefusal : uint8_t {
    notJSON,  // not one whole JSON value
    tooDeep,  // nested deeper than the bound
};

Result<nlohmann::json, DepthBoundedRefusal> parseDepthBoundedJSON(std::string_view text, int maxDepth);
Result<nlohmann::json, DepthBoundedRefusal> parseDepthBoundedJSON(std::span<const uint8_t> bytes, int maxDepth);

// The same through the library's own parse alone: what the parse above answers for every text, for the
// tests and fuzz targets that hold the two against each other.
Result<nlohmann::json, DepthBoundedRefusal> parseDepthBoundedJSONByLibrary(std::string_view text, int maxDepth);

}  // namespace velkora
