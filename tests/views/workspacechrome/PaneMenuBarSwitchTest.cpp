// The person's switch for the app menu bar (the pane label menu's row) reaches the chrome: a hidden bar
// leaves the focused pane, and shown again it asks the other computer for the app's menus anew.
#include <gtest/gtest.h>

#include "ChromeFixture.h"

namespace velkora {
// Named, since the tests of this folder are compiled together.
namespace pane_menu_bar_switch_test {

using testing::ChromeFixture;
using testing::remoteEntry;
using testing::sideBySide;
using testing::tileShowing;
using testing::windowSource;

TEST(PaneMenuBarSwitch, AHiddenBarLeavesTheFocusedPaneAndShownAgainAsksForTheMenus) {
    ChromeFixture f;
    f.connect(sideBySide({tileShowing("a", windowSource(11)), tileShowing("b", windowSource(12))}));
    f.model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "menus"}}});
    WorkspaceStateMessage state;
    state.active = "a";
    state.tiles = {remoteEntry("a", 11, RemoteTileStatus::live), remoteEntry("b", 12, RemoteTileStatus::live)};
    f.state(state);
    f.chrome->setLabelStripEnds({{"a", 100}, {"b", 560}});  // the bar goes beside the pane's labels
    ASSERT_TRUE(f.chrome->menuBar());
    const size_t asked = f.count("menuRequest");
    ASSERT_GE(asked, 1u);

    f.model->appMenus().setBarShown(false);
    EXPECT_FALSE(f.chrome->menuBar());
    EXPECT_FALSE(f.model->appMenus().tile()) << "the menus are forgotten";

    f.model->appMenus().setBarShown(true);
    ASSERT_TRUE(f.chrome->menuBar());
    EXPECT_EQ(f.count("menuRequest"), asked + 1);
    EXPECT_EQ(f.model->appMenus().tile(), "a");
}

}  // namespace pane_menu_bar_switch_test
}  // namespace velkora
