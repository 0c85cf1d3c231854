/*
 * Translates keyboard usage numbers to Linux input event codes and back through one constant
 * table, and screens JSON values before they are taken as usages. Both directions scan the table
 * from the start and return the first match, so a usage or code absent from it gives nullopt.
 * keyCodeValue builds on linuxKeyCode, so a usage it returns has a code. No state changes between
 * calls.
 */
#include "input/HIDKeyUsage.h"

#include <linux/input-event-codes.h>

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

namespace velkora {
namespace {

// Usage -> evdev code. The kernel's own HID keyboard table pairs them the same way.
constexpr std::array<std::pair<uint16_t, uint32_t>, 106> kUsages{{
    {0x04, KEY_A}, {0x05, KEY_B}, {0x06, KEY_C}, {0x07, KEY_D}, {0x08, KEY_E}, {0x09, KEY_F}, {0x0A, KEY_G},
    {0x0B, KEY_H}, {0x0C, KEY_I}, {0x0D, KEY_J}, {0x0E, KEY_K}, {0x0F, KEY_L}, {0x10, KEY_M}, {0x11, KEY_N},
    {0x12, KEY_O}, {0x13, KEY_P}, {0x14, KEY_Q}, {0x15, KEY_R}, {0x16, KEY_S}, {0x17, KEY_T}, {0x18, KEY_U},
    {0x19, KEY_V}, {0x1A, KEY_W}, {0x1B, KEY_X}, {0x1C, KEY_Y}, {0x1D, KEY_Z},
    {0x1E, KEY_1}, {0x1F, KEY_2}, {0x20, KEY_3}, {0x21, KEY_4}, {0x22, KEY_5}, {0x23, KEY_6}, {0x24, KEY_7},
    {0x25, KEY_8}, {0x26, KEY_9}, {0x27, KEY_0},
    {0x28, KEY_ENTER}, {0x29, KEY_ESC}, {0x2A, KEY_BACKSPACE}, {0x2B, KEY_TAB}, {0x2C, KEY_SPACE},
    {0x2D, KEY_MINUS}, {0x2E, KEY_EQUAL}, {0x2F, KEY_LEFTBRACE}, {0x30, KEY_RIGHTBRACE}, {0x31, KEY_BACKSLASH},
    {0x33, KEY_SEMICOLON}, {0x34, KEY_APOSTROPHE}, {0x35, KEY_GRAVE}, {0x36, KEY_COMMA}, {0x37, KEY_DOT},
    {0x38, KEY_SLASH},
    {0x3A, KEY_F1}, {0x3B, KEY_F2}, {0x3C, KEY_F3}, {0x3D, KEY_F4}, {0x3E, KEY_F5}, {0x3F, KEY_F6},
    {0x40, KEY_F7}, {0x41, KEY_F8}, {0x42, KEY_F9}, {0x43, KEY_F10}, {0x44, KEY_F11}, {0x45, KEY_F12},
    {0x49, KEY_INSERT}, {0x4A, KEY_HOME}, {0x4B, KEY_PAGEUP}, {0x4C, KEY_DELETE}, {0x4D, KEY_END},
    {0x4E, KEY_PAGEDOWN}, {0x4F, KEY_RIGHT}, {0x50, KEY_LEFT}, {0x51, KEY_DOWN}, {0x52, KEY_UP},
    {0x53, KEY_NUMLOCK}, {0x54, KEY_KPSLASH}, {0x55, KEY_KPASTERISK}, {0x56, KEY_KPMINUS}, {0x57, KEY_KPPLUS},
    {0x58, KEY_KPENTER}, {0x59, KEY_KP1}, {0x5A, KEY_KP2}, {0x5B, KEY_KP3}, {0x5C, KEY_KP4}, {0x5D, KEY_KP5},
    {0x5E, KEY_KP6}, {0x5F, KEY_KP7}, {0x60, KEY_KP8}, {0x61, KEY_KP9}, {0x62, KEY_KP0}, {0x63, KEY_KPDOT},
    {0x64, KEY_102ND}, {0x67, KEY_KPEQUAL},
    {0x68, KEY_F13}, {0x69, KEY_F14}, {0x6A, KEY_F15}, {0x6B, KEY_F16}, {0x6C, KEY_F17}, {0x6D, KEY_F18},
    {0x6E, KEY_F19}, {0x6F, KEY_F20},
    {0x85, KEY_KPCOMMA}, {0x87, KEY_RO}, {0x89, KEY_YEN}, {0x90, KEY_HANGEUL}, {0x91, KEY_HANJA},
}};

}  // namespace

std::optional<uint32_t> linuxKeyCode(uint16_t usage) {
    for (const auto& [known, code] : kUsages)
        if (known == usage) return code;
    return std::nullopt;
}

std::optional<uint16_t> usageOfLinuxKey(uint32_t code) {
    for (const auto& [usage, known] : kUsages)
        if (known == code) return usage;
    return std::nullopt;
}

std::optional<uint16_t> keyCodeValue(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    // The range test has to come before the cast, because converting a double that does not fit
    // uint16_t is undefined behaviour. The floor comparison refuses fractions but lets whole
    // floats through: 40.0 passes as 40, which is 0x28 and stands for KEY_ENTER.
    if (!std::isfinite(number) || number != std::floor(number) || number < 0 || number > 65535) return std::nullopt;
    const auto usage = static_cast<uint16_t>(number);
    // Being in range is not enough: 50 (0x32) fits but has no table entry.
    // InputIntake::keyboardAction relies on this check when it dereferences linuxKeyCode's result
    // without testing it.
    if (!linuxKeyCode(usage)) return std::nullopt;
    return usage;
}

}  // namespace velkora
