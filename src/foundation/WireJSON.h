#pragma once
// The reading rules shared by every control-message reader. A reader never throws: an integer key
// takes a JSON number with an exact integral value (3.0 reads as 3, 3.5 is refused), a floating-point
// key any JSON number, a Boolean key true or false, a string key only a string. As the peer's number
// bridging does, true and false also read as the integers 1 and 0, and the numbers 0 and 1 as Booleans.
// A missing key reads as none, like a value of another type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/WireEnum.h"

namespace velkora::wire {

using Json = nlohmann::json;

// The value under `key` of an object; none when `message` is not an object or lacks the key.
const Json* member(const Json& message, std::string_view key);

std::optional<int64_t> integerValue(const Json& value);
std::optional<double> doubleValue(const Json& value);
std::optional<bool> booleanValue(const Json& value);
std::optional<std::string> stringValue(const Json& value);

std::optional<int64_t> readInteger(const Json& message, std::string_view key);
std::optional<double> readDouble(const Json& message, std::string_view key);
std::optional<bool> readBoolean(const Json& message, std::string_view key);
std::optional<std::string> readString(const Json& message, std::string_view key);

// A string key holding one of the enumeration's raw values.
template <class E>
std::optional<E> readEnum(const Json& message, std::string_view key) {
    auto text = readString(message, key);
    return text ? enumFromRaw<E>(*text) : std::nullopt;
}

// An array key of strings, each one of the enumeration's raw values; none when any is not. (`J` is the
// JSON type, left to the caller so that this header needs only its declaration.)
template <class E, class J = Json>
std::optional<std::vector<E>> readEnumList(const J& message, std::string_view key) {
    const J* list = member(message, key);
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<E> out;
    for (const auto& item : *list) {
        auto text = stringValue(item);
        auto parsed = text ? enumFromRaw<E>(*text) : std::nullopt;
        if (!parsed) return std::nullopt;
        out.push_back(*parsed);
    }
    return out;
}

// The first `count` characters (code points) of UTF-8 text, as names in messages are cut.
std::string prefixCharacters(const std::string& text, size_t count);

// True when the message's "type" is the string `type`.
bool hasType(const Json& message, std::string_view type);

}  // namespace velkora::wire
