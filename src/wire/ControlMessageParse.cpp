/*
 * Both overloads hand their input to the depth-bounded parser with the same limit, and one helper
 * turns its refusal into ControlParseRefusal, so text and raw bytes are judged alike.
 */
#include "wire/ControlMessageParse.h"

#include "foundation/DepthBoundedJSON.h"

namespace velkora::wire {
namespace {

Result<nlohmann::json, ControlParseRefusal> asControlMessage(Result<nlohmann::json, DepthBoundedRefusal> parsed) {
    if (parsed) return std::move(*parsed);
    // Any refusal other than tooDeep comes out as notJSON, including a value added to
    // DepthBoundedRefusal later.
    return unexpected(parsed.error() == DepthBoundedRefusal::tooDeep ? ControlParseRefusal::tooDeep : ControlParseRefusal::notJSON);
}

}  // namespace

Result<nlohmann::json, ControlParseRefusal> parseControlMessage(std::string_view payload) {
    return asControlMessage(parseDepthBoundedJSON(payload, kMaxControlMessageDepth));
}

Result<nlohmann::json, ControlParseRefusal> parseControlMessage(std::span<const uint8_t> payload) {
    return asControlMessage(parseDepthBoundedJSON(payload, kMaxControlMessageDepth));
}

std::string tooDeepControlMessageLine(size_t bytes) {
    return "control message refused: nested deeper than " + std::to_string(kMaxControlMessageDepth) + " levels (" +
           std::to_string(bytes) + " bytes)";
}

}  // namespace velkora::wire
