#pragma once
// Every control message a peer sends is read into JSON here, by both roles. The parse refuses a message
// nested deeper than kMaxControlMessageDepth arrays and objects before it builds the level past the
// limit: a tree that deep would overflow the stack of whatever walks it recursively later (a copy, a
// dump, a comparison). The messages either role builds nest a handful of levels (a message, a list in
// it, an entry of the list, a list or an object in the entry), so 64 leaves ample room for what a newer
// peer may add while keeping every walk of a parsed message to a few kilobytes of stack.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"

namespace velkora::wire {

// The top-level object or array counts as one level.
inline constexpr int kMaxControlMessageDepth = 64;

enum class ControlParseRefusal : uint8_t {
    notJSON,  // not one whole JSON value
    tooDeep,  // nested deeper than kMaxControlMessageDepth
};

Result<nlohmann::json, ControlParseRefusal> parseControlMessage(std::string_view payload);
Result<nlohmann::json, ControlParseRefusal> parseControlMessage(std::span<const uint8_t> payload);

// The line both roles log when they refuse a message of `bytes` bytes for its depth.
std::string tooDeepControlMessageLine(size_t bytes);

}  // namespace velkora::wire
