#include "foundation/WireJSON.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/text/Graphemes.h"

namespace velkora::wire {

const Json* member(const Json& message, std::string_view key) {
    if (!message.is_object()) return nullptr;
    auto found = message.find(key);
    return found == message.end() ? nullptr : &*found;
}

std::optional<int64_t> integerValue(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer: return value.get<int64_t>();
        case Json::value_t::number_unsigned: {
            auto u = value.get<uint64_t>();
            if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<int64_t>(u);
        }
        case Json::value_t::number_float: {
            double d = value.get<double>();
            // 2^63 itself is out of range; everything below it converts exactly when integral.
            if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
                return std::nullopt;
            return static_cast<int64_t>(d);
        }
        case Json::value_t::boolean: return value.get<bool>() ? 1 : 0;
        default: return std::nullopt;
    }
}

std::optional<double> doubleValue(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::optional<bool> booleanValue(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) {
        double d = value.get<double>();
        if (d == 0) return false;
        if (d == 1) return true;
    }
    return std::nullopt;
}

std::optional<std::string> stringValue(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::optional<int64_t> readInteger(const Json& message, std::string_view key) {
    const Json* value = member(message, key);
    return value ? integerValue(*value) : std::nullopt;
}

std::optional<double> readDouble(const Json& message, std::string_view key) {
    const Json* value = member(message, key);
    return value ? doubleValue(*value) : std::nullopt;
}

std::optional<bool> readBoolean(const Json& message, std::string_view key) {
    const Json* value = member(message, key);
    return value ? booleanValue(*value) : std::nullopt;
}

std::optional<std::string> readString(const Json& message, std::string_view key) {
    const Json* value = member(message, key);
    return value ? stringValue(*value) : std::nullopt;
}

std::string prefixCharacters(const std::string& text, size_t count) { return firstGraphemes(text, count); }

bool hasType(const Json& message, std::string_view type) {
    const Json* value = member(message, "type");
    return value && value->is_string() && value->get_ref<const std::string&>() == type;
}

}  // namespace velkora::wire
