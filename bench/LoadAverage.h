#pragma once
// The machine's load averages (1, 5, 15 min), which a benchmark's figures depend on, as "1.23 4.56 7.89".
#include <cstdio>
#include <fstream>
#include <string>

namespace velkora::bench {

inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

}  // namespace velkora::bench
