#pragma once
// How the receiver reads the fields of the sender's workspace messages. An integer is read only from a
// JSON integer and a Boolean only from true or false (3.0 is no integer, 1 no Boolean); a key that is
// absent or of another kind reads as none. Lists and maps are cut to their bound before anything in them
// is read. Pure; any thread.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkora {

// The string under `key` cut to its first `limit` user-perceived characters.
std::optional<std::string> boundedStringField(const nlohmann::json& message, std::string_view key, size_t limit);
// An integer from 0 to 4,294,967,295.
std::optional<uint32_t> uint32Field(const nlohmann::json& message, std::string_view key);
// An integer of 0 or more.
std::optional<int64_t> nonNegativeIntField(const nlohmann::json& message, std::string_view key);
// Any integer that fits 64 bits.
std::optional<int64_t> integerValue(const nlohmann::json& value);
std::optional<int64_t> integerField(const nlohmann::json& message, std::string_view key);
// A floating-point number, or an integer as a double.
std::optional<double> numberField(const nlohmann::json& message, std::string_view key);
// True only for the JSON value true.
bool boolField(const nlohmann::json& message, std::string_view key);
std::optional<bool> optionalBoolField(const nlohmann::json& message, std::string_view key);

// The first `limit` elements of the array under `key` when every element of it is an object; no elements
// for anything else (absent, another kind, an array holding anything but objects).
std::vector<const nlohmann::json*> objectElements(const nlohmann::json& message, std::string_view key, size_t limit);
// The first `limit` entries of the object under `key`, in its own order; none for anything else.
std::vector<std::pair<std::string, const nlohmann::json*>> mapEntries(const nlohmann::json& message, std::string_view key,
                                                                      size_t limit);
// Standard base64 text under `key` of at most `limit` characters, decoded; none when it is longer, not
// text or does not decode.
std::optional<std::vector<uint8_t>> imageField(const nlohmann::json& message, std::string_view key, size_t limit);
// The UUID text under `key`, cut to 36 characters, in upper case; none unless it is one.
std::optional<std::string> uuidField(const nlohmann::json& message, std::string_view key);

}  // namespace velkora
