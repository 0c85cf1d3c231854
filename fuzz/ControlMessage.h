#pragma once
// The fuzz targets read their input as both roles read a peer's control message: through the depth-bounded
// parse, so nothing nested deeper than the program accepts reaches the code under test. A refused input
// comes back as a discarded value, which every target already skips.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <utility>
#include <string_view>

#include "wire/ControlMessageParse.h"

namespace velkora::fuzzing {

inline nlohmann::json controlMessage(std::span<const uint8_t> bytes) {
    auto parsed = wire::parseControlMessage(bytes);
    if (!parsed) return nlohmann::json(nlohmann::json::value_t::discarded);
    return std::move(*parsed);
}

inline nlohmann::json controlMessage(const uint8_t* data, size_t size) { return controlMessage(std::span(data, size)); }

inline nlohmann::json controlMessage(std::string_view text) {
    return controlMessage(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace velkora::fuzzing
