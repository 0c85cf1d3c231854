#pragma once
// What the command line asks of a start: run the program, print its options or its version, or refuse an
// argument it does not know. Read before anything starts, so none of these needs a display. The program
// takes the performance lab's argument pair and the options Qt reads itself (-platform, -display, ...),
// each with one dash or two.
#include <string>
#include <vector>

namespace velkora {

struct LaunchOptions {
    enum class Action { run, help, version, refuse };
    Action action = Action::run;
    std::string refusal;  // refuse: what was wrong, in one line
    bool operator==(const LaunchOptions&) const = default;
};

// The arguments after the program's name. "--help" and "--version" win over anything after them; the
// first argument that is not understood refuses the start.
LaunchOptions readLaunchOptions(const std::vector<std::string>& arguments);

// The text "--help" prints: how to start the program and each option it takes.
std::string launchOptionsHelp();

}  // namespace velkora
