#include "platform/desktop/SystemGestures.h"

#include <array>
#include <utility>

namespace velkora {
namespace {

constexpr std::array<std::pair<SystemGesture, std::string_view>, 9> kGestureNames{{
    {SystemGesture::missionControl, "missionControl"},
    {SystemGesture::appExpose, "appExpose"},
    {SystemGesture::nextSpace, "nextSpace"},
    {SystemGesture::previousSpace, "previousSpace"},
    {SystemGesture::showDesktop, "showDesktop"},
    {SystemGesture::launchpad, "launchpad"},
    {SystemGesture::spotlight, "spotlight"},
    {SystemGesture::controlCenter, "controlCenter"},
    {SystemGesture::menuBar, "menuBar"},
}};

}  // namespace

std::optional<SystemGesture> systemGestureNamed(std::string_view name) {
    for (const auto& [gesture, text] : kGestureNames)
        if (text == name) return gesture;
    return std::nullopt;
}

std::string_view systemGestureName(SystemGesture gesture) {
    for (const auto& [known, text] : kGestureNames)
        if (known == gesture) return text;
    return {};
}

}  // namespace velkora
