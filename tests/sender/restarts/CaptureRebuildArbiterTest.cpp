// The rebuild arbiter as a state machine: one table of claim and finish sequences.
#include <gtest/gtest.h>

#include "sender/capture/CaptureRebuildArbiter.h"

namespace velkora::testing {
namespace {

using Owner = CaptureRebuildArbiter::Owner;

// One sequence run on a fresh arbiter. The two strings line up character by character, one answer
// per step, and the remaining fields are the state expected after the last step.
struct Row {
    const char* name;
    const char* steps;  // g = geometry claim, r = raster claim, f = finish
    const char* answers;  // per claim: 1 granted, 0 refused; per finish: n none, G geometry, R raster
    // Empty when nobody holds the capture. After a hand-over it already names the next owner, even
    // though that owner has not claimed yet.
    std::optional<Owner> owner;
    // Reserved is true between a finish that hands the capture on and the next granted claim. In
    // "grfg" geometry claims during that gap: the raster restart loses its reservation but goes
    // back to pending, so it is not lost.
    bool reserved, pendingGeometry, pendingRaster;
};

TEST(CaptureRebuildArbiter, ClaimsAndHandOvers) {
    // Traced for "rrgfgf": the first raster claim is granted, the second raster and the geometry
    // claim wait, finish hands over to geometry, geometry claims, and the second finish hands over
    // to the raster still waiting, giving "100G1R".
    const Row rows[] = {
        {"free: raster granted", "r", "1", Owner::adaptiveRaster, false, false, false},
        {"free: geometry granted", "g", "1", Owner::geometry, false, false, false},
        {"raster holds: geometry waits", "rg", "10", Owner::adaptiveRaster, false, true, false},
        {"raster holds: second raster waits", "rr", "10", Owner::adaptiveRaster, false, false, true},
        {"geometry holds: raster waits", "gr", "10", Owner::geometry, false, false, true},
        {"geometry holds: second geometry refused, not remembered", "gg", "10", Owner::geometry, false, false, false},
        {"finish with nothing waiting frees", "gf", "1n", std::nullopt, false, false, false},
        {"the waiting rotation is handed the capture", "rgf", "10G", Owner::geometry, true, false, false},
        {"the handed rotation claims it", "rgfg", "10G1", Owner::geometry, false, false, false},
        {"the waiting raster restart is handed the capture", "grf", "10R", Owner::adaptiveRaster, true, false, false},
        {"the handed raster restart claims it", "grfr", "10R1", Owner::adaptiveRaster, false, false, false},
        {"both waiting: geometry first", "rrgf", "100G", Owner::geometry, true, false, true},
        {"then the raster restart", "rrgfgf", "100G1R", Owner::adaptiveRaster, true, false, false},
        {"a rotation overtakes a handed raster restart", "grfg", "10R1", Owner::geometry, false, false, true},
        {"a raster claim beside a reserved rotation waits", "rgfr", "10G0", Owner::geometry, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CaptureRebuildArbiter arbiter;
        std::string answers;
        for (const char* step = row.steps; *step; ++step) {
            if (*step == 'g') answers += arbiter.beginGeometry() ? '1' : '0';
            if (*step == 'r') answers += arbiter.beginAdaptiveRaster() ? '1' : '0';
            if (*step == 'f') {
                auto next = arbiter.finish();
                // An empty result has to be ruled out before the owner is read from it.
                answers += !next ? 'n' : *next == Owner::geometry ? 'G' : 'R';
            }
        }
        EXPECT_EQ(answers, row.answers);
        EXPECT_EQ(arbiter.owner(), row.owner);
        EXPECT_EQ(arbiter.reserved(), row.reserved);
        EXPECT_EQ(arbiter.pendingGeometry(), row.pendingGeometry);
        EXPECT_EQ(arbiter.pendingAdaptiveRaster(), row.pendingRaster);
    }
}

}  // namespace
}  // namespace velkora::testing
