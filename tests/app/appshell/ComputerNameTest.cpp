// This computer's name as people read it, from the pretty host name of machine-info.
#include <gtest/gtest.h>

#include "app/HostUserName.h"

namespace velkora {
namespace {

TEST(ComputerName, ThePrettyHostNameAsTheShellWouldReadIt) {
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"PRETTY_HOSTNAME=\"Ada's Desk\"\nCHASSIS=laptop\n", "Ada's Desk"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME=Studio\n", "Studio"},
        {"PRETTY_HOSTNAME='Back\\\\slash'\n", "Back\\\\slash"},
        {"PRETTY_HOSTNAME=\"Say \\\"hi\\\"\"", "Say \"hi\""},
        {"PRETTY_HOSTNAME=\"\"\n", std::nullopt},
        {"CHASSIS=desktop\n", std::nullopt},
        {"", std::nullopt},
        {"# PRETTY_HOSTNAME=Commented\n", std::nullopt},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(prettyHostNameIn(text), expected) << text;
}

}  // namespace
}  // namespace velkora
