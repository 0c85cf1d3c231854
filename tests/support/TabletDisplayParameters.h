#pragma once
// The parameters of a tablet's Extend display as sessions under test create it: `wide` x `high` points
// within a reserve of `reserve` points per axis, with a fixed identity.
#include "displays/virtual/VirtualDisplay.h"

namespace velkora::testing {

inline VirtualDisplay::Parameters tabletDisplayParameters(int wide, int high, int reserve) {
    VirtualDisplay::Parameters p;
    p.name = "Velkora — Tablet";
    p.pointsWide = wide;
    p.pointsHigh = high;
    p.maxPointsPerAxis = reserve;
    p.identity = {42, 20307};
    return p;
}

}  // namespace velkora::testing
