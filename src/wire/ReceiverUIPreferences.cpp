/*
 * Converts the receiver's interface preferences between JSON and a struct of optionals, where an
 * empty optional means that the key was absent or unusable. decode() and message() use the same
 * keys, so a new preference has to be added to both as well as to the struct.
 */
#include "wire/ReceiverUIPreferences.h"

#include <nlohmann/json.hpp>

#include "foundation/WireJSON.h"

namespace velkora {
namespace {

// Writes nothing for an empty optional, so the other side keeps its current value. Enums go
// through rawValue to become text such as "trackpad"; assigned directly, the JSON library would
// write their number.
template <class T>
void put(nlohmann::ordered_json& message, const char* key, const std::optional<T>& value) {
    if (!value) return;
    if constexpr (std::is_enum_v<T>)
        message[key] = rawValue(*value);
    else
        message[key] = *value;
}

}  // namespace

std::optional<ReceiverUIPreferenceUpdate> ReceiverUIPreferenceUpdate::decode(const nlohmann::json& message) {
    if (!wire::hasType(message, "receiverUI")) return std::nullopt;
    ReceiverUIPreferenceUpdate update;
    // The reads are independent: a wrong type under one key leaves that field empty and the rest
    // are still taken.
    update.trayEnabled = wire::readBoolean(message, "trayEnabled");
    update.keyboardButtonEnabled = wire::readBoolean(message, "keyboardButtonEnabled");
    update.functionTrayEnabled = wire::readBoolean(message, "functionTrayEnabled");
    update.inputMode = wire::readEnum<PointerInputMode>(message, "inputMode");
    update.trackpadSensitivity = wire::readDouble(message, "trackpadSensitivity");
    update.hapticsEnabled = wire::readBoolean(message, "hapticsEnabled");
    update.avoidNotch = wire::readBoolean(message, "avoidNotch");
    update.pinchTarget = wire::readEnum<ReceiverGestureTarget>(message, "pinchTarget");
    update.rotateTarget = wire::readEnum<ReceiverGestureTarget>(message, "rotateTarget");
    update.snapRotation = wire::readBoolean(message, "snapRotation");
    // Anything but an object under this key leaves the commands absent.
    if (const auto* commands = wire::member(message, "appGestureCommands"); commands && commands->is_object()) {
        // Through text and back, as the commands' own JSON form.
        auto reparsed = nlohmann::json::parse(commands->dump(), nullptr, false);
        // The parse above runs with exceptions off, so a failure would arrive here as a discarded
        // value instead of being thrown.
        update.appGestureCommands = appGestureCommandsFromJSON(reparsed);
    }
    // Equality with a default update means that no field was read. A field set to false is present
    // and differs from an empty one, so a message with just "avoidNotch": false is still an
    // update.
    if (update == ReceiverUIPreferenceUpdate{}) return std::nullopt;
    return update;
}

nlohmann::ordered_json ReceiverUIPreferenceUpdate::message() const {
    nlohmann::ordered_json message;
    message["type"] = "receiverUI";
    put(message, "trayEnabled", trayEnabled);
    put(message, "keyboardButtonEnabled", keyboardButtonEnabled);
    put(message, "functionTrayEnabled", functionTrayEnabled);
    put(message, "inputMode", inputMode);
    put(message, "trackpadSensitivity", trackpadSensitivity);
    put(message, "hapticsEnabled", hapticsEnabled);
    put(message, "avoidNotch", avoidNotch);
    put(message, "pinchTarget", pinchTarget);
    put(message, "rotateTarget", rotateTarget);
    put(message, "snapRotation", snapRotation);
    // Handled outside put(), which has no step for a type that needs its own toJSON conversion.
    if (appGestureCommands) message["appGestureCommands"] = toJSON(*appGestureCommands);
    return message;
}

}  // namespace velkora
