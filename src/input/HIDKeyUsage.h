#pragma once
// Keys as the device names them: USB HID Keyboard/Keypad usages (page 0x07), and the Linux input event
// code each one presses. Only the usages the device's keyboards send are known; others name no key.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace velkora {

// A usage number the device sent, read as a key: a finite, whole JSON number within 0...65535 that names
// a known usage. Anything else (4.5, -1, 70000, 3, 146, a string) gives none.
std::optional<uint16_t> keyCodeValue(const nlohmann::json& value);

// The Linux input event code (KEY_*) of a known usage; none for a usage that names no key.
std::optional<uint32_t> linuxKeyCode(uint16_t usage);

// The usage of a key of this computer's keyboard, by its Linux input event code; none for a key the
// device has no usage for (modifiers, Caps Lock, media keys).
std::optional<uint16_t> usageOfLinuxKey(uint32_t code);

}  // namespace velkora
