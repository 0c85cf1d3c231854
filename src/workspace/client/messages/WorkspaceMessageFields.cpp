/*
 * Reads single fields out of a parsed JSON message. A reader looks its key up through one shared
 * helper, checks the JSON kind and then any range, and answers none, false or an empty list when a
 * check does not hold. The integer readers build on one another, so the 64-bit check is made in
 * one place. The list and map readers return pointers into the message, which must outlive them
 * and stay unchanged meanwhile.
 */
#include "workspace/client/messages/WorkspaceMessageFields.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "foundation/text/Graphemes.h"
#include "foundation/text/UUIDText.h"

namespace velkora {
namespace {

// A key that holds JSON null gives a pointer, not nullptr; the kind checks in the callers turn it
// into none.
const nlohmann::json* fieldValue(const nlohmann::json& message, std::string_view key) {
    if (!message.is_object()) return nullptr;
    auto found = message.find(key);
    return found == message.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> boundedStringField(const nlohmann::json& message, std::string_view key, size_t limit) {
    const nlohmann::json* value = fieldValue(message, key);
    if (!value || !value->is_string()) return std::nullopt;
    return firstGraphemes(value->get_ref<const std::string&>(), limit);
}

std::optional<int64_t> integerValue(const nlohmann::json& value) {
    // Unsigned has to be tested first: is_number_integer is true for unsigned values too, and
    // 9,223,372,036,854,775,808 read as int64_t would come out negative. Here it is none, while
    // one less passes.
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (number > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(number);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::nullopt;
}

std::optional<int64_t> integerField(const nlohmann::json& message, std::string_view key) {
    const nlohmann::json* value = fieldValue(message, key);
    return value ? integerValue(*value) : std::nullopt;
}

std::optional<uint32_t> uint32Field(const nlohmann::json& message, std::string_view key) {
    auto number = integerField(message, key);
    // The range is checked before the cast, which would turn 4,294,967,296 into 0.
    if (!number || *number < 0 || *number > int64_t(std::numeric_limits<uint32_t>::max())) return std::nullopt;
    return uint32_t(*number);
}

std::optional<int64_t> nonNegativeIntField(const nlohmann::json& message, std::string_view key) {
    auto number = integerField(message, key);
    if (!number || *number < 0) return std::nullopt;
    return number;
}

std::optional<double> numberField(const nlohmann::json& message, std::string_view key) {
    const nlohmann::json* value = fieldValue(message, key);
    // Integers pass too; beyond 2^53 the conversion to double may round them.
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<bool> optionalBoolField(const nlohmann::json& message, std::string_view key) {
    const nlohmann::json* value = fieldValue(message, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

bool boolField(const nlohmann::json& message, std::string_view key) { return optionalBoolField(message, key).value_or(false); }

std::vector<const nlohmann::json*> objectElements(const nlohmann::json& message, std::string_view key, size_t limit) {
    std::vector<const nlohmann::json*> elements;
    const nlohmann::json* value = fieldValue(message, key);
    if (!value || !value->is_array()) return elements;
    // The whole array is checked, also past the limit: with a limit of 9, a string as the 11th
    // element still empties the result.
    for (const auto& element : *value)
        if (!element.is_object()) return elements;
    for (size_t i = 0; i < value->size() && i < limit; ++i) elements.push_back(&(*value)[i]);
    return elements;
}

std::vector<std::pair<std::string, const nlohmann::json*>> mapEntries(const nlohmann::json& message, std::string_view key,
                                                                      size_t limit) {
    std::vector<std::pair<std::string, const nlohmann::json*>> entries;
    const nlohmann::json* value = fieldValue(message, key);
    if (!value || !value->is_object()) return entries;
    // nlohmann::json keeps its keys sorted, so the limit keeps the lowest keys, not those written
    // first. Values may be of any kind, and the caller has to check them.
    for (auto entry = value->begin(); entry != value->end() && entries.size() < limit; ++entry)
        entries.emplace_back(entry.key(), &entry.value());
    return entries;
}

std::optional<std::vector<uint8_t>> imageField(const nlohmann::json& message, std::string_view key, size_t limit) {
    const nlohmann::json* value = fieldValue(message, key);
    if (!value || !value->is_string()) return std::nullopt;
    // Text over the limit is refused and not cut, because shortened base64 would decode to a
    // damaged image.
    const auto& text = value->get_ref<const std::string&>();
    // The length is looked at before a byte is decoded.
    if (text.size() > limit) return std::nullopt;
    return base64Decode(text);
}

std::optional<std::string> uuidField(const nlohmann::json& message, std::string_view key) {
    // 36 is the length of a UUID's text: 32 digits and 4 hyphens.
    auto text = boundedStringField(message, key, 36);
    return text ? canonicalUUIDString(*text) : std::nullopt;
}

}  // namespace velkora
