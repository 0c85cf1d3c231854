#pragma once
// A stand-in systemctl for the sleep helpers' tests: it keeps the masked units one a line in the file
// `masked` and answers mask, unmask and is-enabled from it.
#include <filesystem>
#include <string>

namespace velkora::testing {

// The body of the stand-in's shell script (without its "#!/bin/sh" line).
inline std::string standInSystemctlScript(const std::filesystem::path& masked) {
    return "f='" + masked.string() + "'; touch \"$f\"; command=$1; shift\n"
           "case $command in\n"
           "mask) for u; do grep -qx \"$u\" \"$f\" || echo \"$u\" >> \"$f\"; done ;;\n"
           "unmask) for u; do grep -vx \"$u\" \"$f\" > \"$f.new\" || true; mv \"$f.new\" \"$f\"; done ;;\n"
           "is-enabled) if grep -qx \"$1\" \"$f\"; then echo masked; exit 1; fi; echo static ;;\n"
           "esac\n";
}

}  // namespace velkora::testing
