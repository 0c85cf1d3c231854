#include "shell/LaunchOptions.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velkora {

namespace {

// The options Qt takes out of the command line for itself: with a value after them, or alone.
constexpr std::array<std::string_view, 14> kQtValueOptions{
    "platform", "platformpluginpath", "platformtheme", "plugin",   "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "display",  "geometry",           "name",          "title",    "session",         "style",       "stylesheet"};
constexpr std::array<std::string_view, 5> kQtFlagOptions{"reverse", "widgetcount", "nograb", "dograb", "sync"};
// The performance lab's argument pair, each with its value after it.
constexpr std::array<std::string_view, 2> kLabOptions{"-performanceLabScenario", "-performanceLabTrials"};

bool contains(const auto& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// "-name" or "--name" without its dashes; empty for anything else.
std::string_view optionName(std::string_view argument) {
    if (argument.size() < 2 || argument[0] != '-') return {};
    argument.remove_prefix(argument[1] == '-' ? 2 : 1);
    return argument;
}

LaunchOptions refuse(std::string why) { return {LaunchOptions::Action::refuse, std::move(why)}; }

}  // namespace

LaunchOptions readLaunchOptions(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") return {LaunchOptions::Action::help, ""};
        if (argument == "--version") return {LaunchOptions::Action::version, ""};
        const std::string_view name = optionName(argument);
        const bool valued = contains(kLabOptions, argument) || contains(kQtValueOptions, name);
        if (valued) {
            if (i + 1 == arguments.size()) return refuse("option '" + arguments[i] + "' needs a value after it");
            ++i;
            continue;
        }
        const auto equals = name.find('=');
        if (equals != std::string_view::npos && contains(kQtValueOptions, name.substr(0, equals))) continue;
        if (contains(kQtFlagOptions, name)) continue;
        if (name.empty()) return refuse("unexpected argument '" + arguments[i] + "'");
        return refuse("unknown option '" + arguments[i] + "'");
    }
    return {};
}

std::string launchOptionsHelp() {
    return "Usage: velkora [options]\n"
           "Use another device or computer as a display for this one, or this computer as a display for another.\n"
           "Started without options, it runs in the role chosen in its settings.\n"
           "\n"
           "Options:\n"
           "  -h, --help                      Print these options and exit.\n"
           "  --version                       Print the version and exit.\n"
           "  -performanceLabScenario NAME    Run the performance lab's scenario NAME once started.\n"
           "  -performanceLabTrials N         With a scenario: run it N times.\n"
           "\n"
           "Qt's own options are taken too: -platform NAME, -display DISPLAY, -style NAME, -stylesheet FILE,\n"
           "-session ID, -reverse and the others Qt documents.\n";
}

}  // namespace velkora
