/*
 * Checks the stored verdicts on whether a process is the open and save panel service, and the
 * title match for minimised windows. Verdicts are kept per run of a process in a store that
 * outlives a single test, so the count a test starts from depends on what ran before it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "workspace/engine/windows/OpenSavePanelService.h"

namespace velkora {
namespace {

TEST(OpenSavePanelService, AProgramThatIsNoPortalBackendIsNotTheServiceAndIsAskedOnce) {
    std::vector<std::string> lines;
    EXPECT_FALSE(isVerifiedOpenSavePanelService(getpid(), [&](std::string_view l) { lines.emplace_back(l); }));
    const auto self = processInstance(getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self, processInstance(getpid())) << "the same run";
    // The stored verdict answers from now on, even one that says otherwise.
    storeOpenSavePanelVerdict(*self, true);
    EXPECT_TRUE(isVerifiedOpenSavePanelService(getpid()));
    storeOpenSavePanelVerdict(*self, false);
    EXPECT_FALSE(isVerifiedOpenSavePanelService(0));
    EXPECT_FALSE(isVerifiedOpenSavePanelService(-3));
    EXPECT_TRUE(lines.empty());
}

TEST(OpenSavePanelService, TheStoreStartsOverPast65Runs) {
    // Stops at the count rather than after 65 additions, since an earlier test may have left an
    // entry of its own.
    for (int32_t i = 0; i < 70 && openSavePanelVerdictCount() < 65; ++i) storeOpenSavePanelVerdict({1000000 + i, 1, 0}, false);
    ASSERT_EQ(openSavePanelVerdictCount(), 65u);
    // The loop began with this run, so storing it again replaces its verdict and adds nothing. The
    // next run is new to a full store, which is emptied first and then holds that run alone.
    storeOpenSavePanelVerdict({1000000, 1, 0}, true);
    EXPECT_EQ(openSavePanelVerdictCount(), 65u) << "a run already stored";
    storeOpenSavePanelVerdict({2000000, 1, 0}, false);
    EXPECT_EQ(openSavePanelVerdictCount(), 1u);
}

TEST(OpenSavePanelService, AMinimisedWindowMatchesItsExactTitle) {
    ListedWindow window;
    window.title = "Report";
    window.minimised = true;
    EXPECT_TRUE(isMinimizedWindowMatching(window, "Report"));
    EXPECT_FALSE(isMinimizedWindowMatching(window, "report"));
    // An empty title asks for no particular one, but the window must still be minimised.
    EXPECT_TRUE(isMinimizedWindowMatching(window, ""));
    window.minimised = false;
    EXPECT_FALSE(isMinimizedWindowMatching(window, "Report"));
    EXPECT_FALSE(isMinimizedWindowMatching(window, ""));
}

}  // namespace
}  // namespace velkora
