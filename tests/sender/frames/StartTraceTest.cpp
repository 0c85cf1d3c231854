// The start trace's lines.
#include <gtest/gtest.h>

#include <regex>

#include "sender/start/StartTrace.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

TEST(StartTrace, LinesCarryTheIdModeStageAndWholeMilliseconds) {
    testing::ManualScheduler clock;
    std::vector<std::string> lines;
    // The constructor already writes the admitted line, so lines[0] is there before any stage is
    // reported.
    StartTrace trace("extend", 7, clock, [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("startTrace id=[0-9a-f]{4} mode=extend stage=admitted generation=7 t=0")))
        << lines[0];
    const std::string prefix = "startTrace id=" + trace.id() + " mode=extend stage=";

    clock.advance(250ms);
    trace.stage("streamStarted", "");
    // 250 ms and 1999.9 ms make 2249.9 ms, written as t=2249 and dt=1999: both are cut, not
    // rounded, and dt counts from the stage before.
    clock.advance(1999900us);
    trace.stage("filterReady", "excluded=1");
    EXPECT_EQ(lines[1], prefix + "streamStarted t=250 dt=250");
    EXPECT_EQ(lines[2], prefix + "filterReady t=2249 dt=1999 excluded=1");
}

}  // namespace
}  // namespace velkora
