// What a command line asks of a start.
#include <gtest/gtest.h>

#include "shell/LaunchOptions.h"

namespace velkora::testing {
namespace {

using Action = LaunchOptions::Action;

// Arguments are read from left to right, and the first one that asks for help or cannot be
// accepted settles the result. That is why --help before --bogus prints help, while the reverse
// order refuses.
TEST(LaunchOptions, EachCommandLineRunsPrintsOrIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        LaunchOptions expected;
    };
    // An option that takes a value consumes the next argument whatever it looks like:
    // -performanceLabScenario swallows --help, -performanceLabTrials takes 3, and the program
    // simply runs. With nothing left to consume it refuses. A value joined by = counts only for
    // options that take one, so -style=fusion passes and -reverse=1 is unknown. A lone dash or a
    // bare word is reported as an unexpected argument, not as an unknown option.
    const Case cases[] = {
        {"nothing runs the program", {}, {}},
        {"help", {"--help"}, {Action::help, ""}},
        {"help, short", {"-h"}, {Action::help, ""}},
        {"version", {"--version"}, {Action::version, ""}},
        {"help wins over what follows it", {"--help", "--bogus"}, {Action::help, ""}},
        {"an option not understood before help refuses", {"--bogus", "--help"}, {Action::refuse, "unknown option '--bogus'"}},
        {"the performance lab's pair runs", {"-performanceLabScenario", "--help", "-performanceLabTrials", "3"}, {}},
        {"a lab option without its value", {"-performanceLabTrials"},
         {Action::refuse, "option '-performanceLabTrials' needs a value after it"}},
        {"Qt's options with a value, one dash or two, or after =", {"-platform", "offscreen", "--display", ":3", "-style=fusion"}, {}},
        {"Qt's options alone", {"-reverse", "--nograb"}, {}},
        {"Qt's option without its value", {"-display"}, {Action::refuse, "option '-display' needs a value after it"}},
        {"a flag of Qt's given a value is not one", {"-reverse=1"}, {Action::refuse, "unknown option '-reverse=1'"}},
        {"an unknown long option", {"--start-minimized"}, {Action::refuse, "unknown option '--start-minimized'"}},
        {"an unknown short option", {"-x"}, {Action::refuse, "unknown option '-x'"}},
        {"a lone dash", {"-"}, {Action::refuse, "unexpected argument '-'"}},
        {"a word that is no option", {"receiver"}, {Action::refuse, "unexpected argument 'receiver'"}},
    };
    // Compares action and message together, so a changed refusal text fails too; an expected value
    // of {} stands for a plain run.
    for (const auto& c : cases) EXPECT_EQ(readLaunchOptions(c.arguments), c.expected) << c.name;
}

}  // namespace
}  // namespace velkora::testing
