#pragma once
// The rows every receiver page is made of: a caption, a value row, a small button, and the text a row
// shows while the sender has not reported its value.
#include <functional>
#include <string>

#include "devices/settings/StreamingSettingsChoices.h"
#include "settings/SettingsPage.h"

namespace velkora {

inline SettingsRow receiverCaptionRow(std::string text) {
    SettingsRow row;
    row.kind = SettingsRow::Kind::caption;
    row.title = std::move(text);
    return row;
}

inline SettingsRow receiverValueRow(std::string title, std::string value) {
    SettingsRow row;
    row.kind = SettingsRow::Kind::value;
    row.title = std::move(title);
    row.value = std::move(value);
    return row;
}

inline SettingsRow receiverButtonRow(std::string title, std::function<void()> press) {
    SettingsRow row;
    row.kind = SettingsRow::Kind::button;
    row.title = std::move(title);
    row.press = std::move(press);
    return row;
}

inline SettingsRow receiverToggleRow(std::string title, bool on, std::function<void(bool)> toggled) {
    SettingsRow row;
    row.kind = SettingsRow::Kind::toggle;
    row.title = std::move(title);
    row.on = on;
    row.toggled = std::move(toggled);
    return row;
}

// What a row shows for a value the sender has not reported: it may still come while connected.
inline std::string receiverWaitingText(bool connected) { return connected ? "Waiting for the other computer" : "Unavailable"; }

// "2560 × 1440": whole pixels, no grouping.
inline std::string receiverPixelSizeText(int64_t width, int64_t height) {
    return std::to_string(width) + " \u00D7 " + std::to_string(height);
}

// The title of a profile the sender reports by its wire value ("efficiency", "performance", "custom");
// anything else reads as Performance.
inline std::string receiverProfileTitle(const std::string& wire) {
    if (wire == "efficiency") return streamingTitle(StreamingProfile::efficiency);
    if (wire == "custom") return streamingTitle(StreamingProfile::custom);
    return streamingTitle(StreamingProfile::performance);
}

}  // namespace velkora
