#pragma once
// One target's line in a benchmark's summary: what was measured against what it must be, and whether it
// was met, as "MET" or "MISSED".
#include <cstdio>

namespace velkora::bench {

inline void printTarget(const char* what, double value, const char* relation, double limit, bool met) {
    std::printf("    %-44s %8.2f %s %-8.2f %s\n", what, value, relation, limit, met ? "MET" : "MISSED");
}

}  // namespace velkora::bench
