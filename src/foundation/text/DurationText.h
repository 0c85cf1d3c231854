#pragma once
// A duration as log lines state it: "1.5 seconds", seconds without trailing zeros.
#include <cstdio>
#include <string>

#include "foundation/Clock.h"

namespace velkora {

inline std::string durationText(Duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%g seconds", seconds(d));
    return text;
}

}  // namespace velkora
