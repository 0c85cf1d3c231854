/*
 * Decodes a{sv} dictionaries from sd-bus messages into typed maps and words failed calls for the
 * log. readProperties walks the entries and lets readVariantValue pick the C++ type from the D-Bus
 * type code; boolOf and stringOf then look up single values. Readers return negative errno codes,
 * and each moves the message's cursor, so containers must be entered and exited in matching order.
 */
#include "platform/linux/mutter/MutterBus.h"

#include <cstring>
#include <type_traits>

namespace velkora::mutter {

int skipValue(sd_bus_message* message) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(message, &type, &contents);
    // Zero means that nothing is left at the cursor, which is an error here because the caller
    // expects a value.
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    return sd_bus_message_skip(message, nullptr);
}

namespace {

// Reads a basic value of D-Bus type `type` as `Wire` and keeps it as `Kept`.
template <class Wire, class Kept>
int readWidened(sd_bus_message* message, char type, Value& value) {
    Wire wire{};
    const int r = sd_bus_message_read_basic(message, type, &wire);
    // The variant's alternative follows from the type assigned, hence the explicit conversion: an
    // 'i' of -5 is kept as int64_t and a 'u' of 5 as uint64_t. A boolean arrives as an int and has
    // to become a real bool for boolOf to find it.
    if constexpr (std::is_same_v<Kept, bool>) value = wire != 0;
    else value = Kept(wire);
    return r;
}

// Reads one basic value inside an entered variant; containers and other types stay `monostate`.
int readVariantValue(sd_bus_message* message, Value& value) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(message, &type, &contents);
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    switch (type) {
        case 'b': return readWidened<int, bool>(message, type, value);
        case 'i': return readWidened<int32_t, int64_t>(message, type, value);
        case 'x': return readWidened<int64_t, int64_t>(message, type, value);
        case 'u': return readWidened<uint32_t, uint64_t>(message, type, value);
        case 't': return readWidened<uint64_t, uint64_t>(message, type, value);
        case 'd': return readWidened<double, double>(message, type, value);
        case 's':
        case 'o': {
            const char* v = nullptr;
            r = sd_bus_message_read_basic(message, type, &v);
            // The text belongs to the message, so it is copied. Object paths end up as plain
            // strings too, and stringOf finds both.
            value = std::string(v ? v : "");
            return r;
        }
        default:
            // Bytes and 16-bit integers also land here. Skipping moves the cursor past the value,
            // so the variant can be exited.
            value = std::monostate{};
            return sd_bus_message_skip(message, nullptr);
    }
}

}  // namespace

// Adds to what into already holds: a key read again replaces its value, and entries read before an
// error stay.
int readProperties(sd_bus_message* message, Properties& into) {
    int r = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read_basic(message, 's', &key)) < 0) return r;
        if ((r = sd_bus_message_enter_container(message, 'v', nullptr)) < 0) return r;
        Value value;
        if ((r = readVariantValue(message, value)) < 0) return r;
        // Leaves the variant first, then the dictionary entry around it.
        if ((r = sd_bus_message_exit_container(message)) < 0) return r;
        if ((r = sd_bus_message_exit_container(message)) < 0) return r;
        // An entry of an unsupported type is dropped, so a lookup treats it like a missing key.
        if (!std::holds_alternative<std::monostate>(value)) into[key ? key : ""] = std::move(value);
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(message);
}

// No conversion takes place: a key that holds the integer 1 gives nullopt, just like a missing
// key.
std::optional<bool> boolOf(const Properties& properties, const std::string& key) {
    auto found = properties.find(key);
    if (found == properties.end() || !std::holds_alternative<bool>(found->second)) return std::nullopt;
    return std::get<bool>(found->second);
}

std::optional<std::string> stringOf(const Properties& properties, const std::string& key) {
    auto found = properties.find(key);
    if (found == properties.end() || !std::holds_alternative<std::string>(found->second)) return std::nullopt;
    return std::get<std::string>(found->second);
}

std::string callError(const char* what, int code, const sd_bus_error& error) {
    std::string text = std::string(what) + " failed: ";
    // Without a message from the bus the code supplies the text, with either sign: -ETIMEDOUT and
    // ETIMEDOUT read the same.
    text += error.message ? error.message : std::strerror(code < 0 ? -code : code);
    return text;
}

}  // namespace velkora::mutter
