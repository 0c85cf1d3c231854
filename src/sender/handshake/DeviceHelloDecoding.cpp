/*
 * Turns the bytes of a control message into a DeviceHello, all or nothing. decodeDeviceHello
 * parses the bytes and then runs one && chain that pairs each key with its member and with a
 * reader for its JSON type. The wrappers required and optional settle absent and null keys before
 * a reader sees the value. The first false ends the chain, and the partly filled record is thrown
 * away.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include "sender/handshake/DeviceHello.h"
#include "wire/ControlMessageParse.h"

namespace velkora {
namespace {

using Json = nlohmann::json;

// Each reader answers false for a value of the wrong type. An absent key or null leaves the member empty.
bool readInteger(const Json& value, int64_t& out) {
    // is_number_integer() is also true for numbers stored unsigned, so those are left to the next
    // branch; what remains is signed and fits as it is.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<int64_t>();
        return true;
    }
    if (value.is_number_unsigned()) {
        uint64_t u = value.get<uint64_t>();
        // Without this test the cast would turn 2^63 into a negative number.
        if (u > uint64_t(INT64_MAX)) return false;
        out = int64_t(u);
        return true;
    }
    // A number written with a fraction or exponent still counts when it is whole: 1920.0 reads as
    // 1920, while 1920.5 is refused.
    if (value.is_number_float()) {
        double d = value.get<double>();
        // Integral and inside [-2^63, 2^63).
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return false;
        // The range test has to come first, since converting a double that int64_t cannot hold is
        // undefined. The upper limit is excluded because 2^63 itself does not fit.
        out = int64_t(d);
        return true;
    }
    return false;
}

bool readDouble(const Json& value, double& out) {
    // Integers pass too, so a scale sent as 2 reads as 2.0.
    if (!value.is_number()) return false;
    out = value.get<double>();
    return true;
}

bool readBoolean(const Json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

bool readString(const Json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

// Appends as it goes, so `out` may hold the first few strings when a later element fails. An empty
// array succeeds and gives a list that is present but empty.
bool readStrings(const Json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return false;
    for (const auto& element : value) {
        if (!element.is_string()) return false;
        out.push_back(element.get<std::string>());
    }
    return true;
}

bool readCommands(const Json& value, AppGestureCommands& out) {
    auto commands = appGestureCommandsFromJSON(value);
    if (!commands) return false;
    out = std::move(*commands);
    return true;
}

// Null counts as missing here, so the reader never has to handle it.
template <class T, class Reader>
bool required(const Json& object, const char* key, T& member, Reader read) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return false;
    return read(*it, member);
}

template <class T, class Reader>
bool optional(const Json& object, const char* key, std::optional<T>& member, Reader read) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    // The value is read into a local first, so the member stays empty unless the whole read
    // succeeded; a list that fails halfway never reaches it.
    T value{};
    if (!read(*it, value)) return false;
    member = std::move(value);
    return true;
}

}  // namespace

// The match is exact and case-sensitive, and a hello without a codec list counts as not supporting
// it.
bool DeviceHello::supportsHEVC() const {
    if (!codecs) return false;
    for (const auto& codec : *codecs)
        if (codec == "hevc") return true;
    return false;
}

std::optional<DeviceHello> decodeDeviceHello(std::string_view bytes) {
    auto parsed = wire::parseControlMessage(bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& object = *parsed;
    DeviceHello h;
    // A member left out of this chain would keep its default without any error, so a new one needs
    // its own entry, with a reader whose output type is the member's.
    bool ok = required(object, "pixelsWide", h.pixelsWide, readInteger) &&
              required(object, "pixelsHigh", h.pixelsHigh, readInteger) &&
              required(object, "scale", h.scale, readDouble) && optional(object, "device", h.device, readString) &&
              optional(object, "id", h.id, readString) && optional(object, "pv", h.pv, readInteger) &&
              optional(object, "pp", h.pp, readInteger) &&
              optional(object, "requestedMode", h.requestedMode, readString) &&
              optional(object, "ws", h.ws, readInteger) && optional(object, "chunks", h.chunks, readInteger) &&
              optional(object, "remoteEndpoints", h.remoteEndpoints, readInteger) &&
              optional(object, "addrs", h.addrs, readStrings) &&
              optional(object, "maxEncodeWide", h.maxEncodeWide, readInteger) &&
              optional(object, "maxEncodeHigh", h.maxEncodeHigh, readInteger) &&
              optional(object, "maxFPS", h.maxFPS, readInteger) && optional(object, "codecs", h.codecs, readStrings) &&
              optional(object, "trayEnabled", h.trayEnabled, readBoolean) &&
              optional(object, "keyboardButtonEnabled", h.keyboardButtonEnabled, readBoolean) &&
              optional(object, "functionTrayEnabled", h.functionTrayEnabled, readBoolean) &&
              optional(object, "inputMode", h.inputMode, readString) &&
              optional(object, "trackpadSensitivity", h.trackpadSensitivity, readDouble) &&
              optional(object, "hapticsEnabled", h.hapticsEnabled, readBoolean) &&
              optional(object, "avoidNotch", h.avoidNotch, readBoolean) &&
              optional(object, "pinchTarget", h.pinchTarget, readString) &&
              optional(object, "rotateTarget", h.rotateTarget, readString) &&
              optional(object, "snapRotation", h.snapRotation, readBoolean) &&
              optional(object, "avSyncOffsetMs", h.avSyncOffsetMs, readInteger) &&
              optional(object, "appGestureCommands", h.appGestureCommands, readCommands);
    if (!ok) return std::nullopt;
    return h;
}

}  // namespace velkora
