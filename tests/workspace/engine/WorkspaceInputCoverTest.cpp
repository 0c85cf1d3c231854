#include <gtest/gtest.h>

#include "workspace/engine/input/WorkspaceInputCover.h"

namespace velkora {
namespace {

using namespace WorkspaceInputCover;
using Kind = Verdict::Kind;

Window windowOf(uint32_t id, WorkspaceRect bounds, int64_t layer = 0, double alpha = 1, int32_t pid = 500) {
    return Window{id, "App", layer, bounds, alpha, pid};
}

// Target window 7 at (100, 100), 800 x 600, on a 1920 x 1080 display; the point (400, 300).
Inputs over(std::vector<Window> above, std::optional<WorkspaceRect> frame = WorkspaceRect{100, 100, 800, 600}) {
    Inputs inputs;
    inputs.target = 7;
    inputs.targetFrame = frame;
    inputs.above = std::move(above);
    inputs.displays = {{0, 0, 1920, 1080}, {1920, 0, 1280, 800}};
    inputs.point = {400, 300};
    return inputs;
}

TEST(WorkspaceInputCover, WhatLiesOverThePointCoversIt) {
    const WorkspaceRect display{0, 0, 1920, 1080};
    struct Case {
        const char* name;
        Inputs inputs;
        std::optional<uint32_t> hit;  // the window manager's answer at the point
        Verdict verdict;
        bool hitTest;
    };
    const Case cases[] = {
        {"nothing above", over({}), std::nullopt, {Kind::clear}, false},
        {"a window over the point", over({windowOf(9, {300, 200, 400, 400})}), std::nullopt, {Kind::covered, 9, {300, 200, 400, 400}}, false},
        {"a window elsewhere", over({windowOf(9, {1000, 200, 400, 400})}), std::nullopt, {Kind::clear}, false},
        {"opacity 0.01", over({windowOf(9, {300, 200, 400, 400}, 0, 0.01)}), std::nullopt, {Kind::clear}, false},
        {"opacity 0.02", over({windowOf(9, {300, 200, 400, 400}, 0, 0.02)}), std::nullopt, {Kind::covered, 9, {300, 200, 400, 400}}, false},
        {"an ordinary window the size of the display", over({windowOf(9, display)}), 7, {Kind::covered, 9, display}, false},
        {"a raised window the size of the display, the target under it", over({windowOf(9, {0.4, 0, 1920.4, 1080}, 1)}), 7, {Kind::clear}, true},
        {"a raised window the size of the display, another under it", over({windowOf(9, display, 1)}), 12,
         {Kind::covered, 9, {360, 260, 80, 80}}, true},
        {"a raised window the size of the display, no answer", over({windowOf(9, display, 1)}), std::nullopt,
         {Kind::covered, 9, {360, 260, 80, 80}}, true},
        {"a raised window 1 point smaller than the display", over({windowOf(9, {0, 0, 1919, 1080}, 1)}), 7,
         {Kind::covered, 9, {0, 0, 1919, 1080}}, false},
        {"no frame, nothing over it", over({}, std::nullopt), std::nullopt, {Kind::outside}, false},
        {"off the target", [] { auto i = over({}); i.point = {50, 50}; return i; }(), std::nullopt, {Kind::outside}, false},
    };
    for (const auto& c : cases) {
        int asked = 0;
        Services services;
        services.windowAtPoint = [&](WorkspacePoint) {
            ++asked;
            return c.hit;
        };
        const auto evaluation = verdict(c.inputs, services);
        EXPECT_EQ(evaluation.verdict, c.verdict) << c.name << ": " << evaluation.verdict.description();
        EXPECT_EQ(evaluation.usedHitTest, c.hitTest) << c.name;
        EXPECT_EQ(asked, c.hitTest ? 1 : 0) << c.name;
    }
}

TEST(WorkspaceInputCover, TheTargetsOwnDialogsAndAFileChooserExactlyOverItDoNotCover) {
    // Its dialog sticks out below its frame: a point on it there is still the target's.
    auto sheet = over({windowOf(11, {300, 500, 300, 300})});
    sheet.ownWindows = {11};
    sheet.point = {400, 750};
    EXPECT_EQ(verdict(sheet, {}).verdict.kind, Kind::clear);

    // A file chooser of the portal's process, drawn over the dialog.
    std::vector<int32_t> asked;
    Services services;
    services.isVerifiedOpenSavePanelService = [&](int32_t pid) {
        asked.push_back(pid);
        return pid == 900;
    };
    for (const double offset : {1.0, 2.0}) {
        auto chooser = over({windowOf(12, {300 + offset, 500, 300, 300}, 0, 1, 900), windowOf(11, {300, 500, 300, 300})});
        chooser.ownWindows = {11};
        chooser.point = {400, 600};
        asked.clear();
        const auto evaluation = verdict(chooser, services);
        if (offset == 1) {
            EXPECT_EQ(evaluation.verdict.kind, Kind::clear);
            EXPECT_TRUE(evaluation.askedOpenSavePanel);
            EXPECT_EQ(asked, std::vector<int32_t>{900});
        } else {
            EXPECT_EQ(evaluation.verdict, (Verdict{Kind::covered, 12, {302, 500, 300, 300}})) << "2 points off";
            EXPECT_FALSE(evaluation.askedOpenSavePanel);
        }
    }
    // The same window of another process covers.
    auto other = over({windowOf(12, {100, 100, 800, 600}, 0, 1, 901)});
    EXPECT_EQ(verdict(other, services).verdict.kind, Kind::covered);
}

TEST(WorkspaceInputCover, ReadsListedWindowsAndKnowsThePortalsBackends) {
    ListedWindow listed;
    listed.windowID = 5;
    listed.wmClass = "Panel";
    listed.kind = WindowKind::dock;
    listed.frame = {0, 0, 1920, 30};
    listed.opacity = 0.5;
    EXPECT_EQ(fromWindowInfo(listed), (Window{5, "Panel", 1, {0, 0, 1920, 30}, 0.5, -1}));
    listed.kind = WindowKind::normal;
    listed.processID = 44;
    EXPECT_EQ(fromWindowInfo(listed)->layer, 0);
    EXPECT_EQ(fromWindowInfo(listed)->pid, 44);
    listed.above = true;
    EXPECT_EQ(fromWindowInfo(listed)->layer, 1);
    listed.frame.width = 0;
    EXPECT_EQ(fromWindowInfo(listed), std::nullopt);

    for (const char* path : {"/usr/libexec/xdg-desktop-portal-gtk", "/usr/libexec/xdg-desktop-portal-gnome", "/usr/lib/x86_64-linux-gnu/xdg-desktop-portal-kde"})
        EXPECT_TRUE(isOpenSavePanelService(path)) << path;
    for (const char* path : {"/usr/libexec/xdg-desktop-portal", "/tmp/xdg-desktop-portal-gtk", "/usr/libexec/../bin/xdg-desktop-portal-gtk",
                             "/usr/libexec/xdg-desktop-portal-gtk2", "", "xdg-desktop-portal-gtk"})
        EXPECT_FALSE(isOpenSavePanelService(path)) << path;
}

}  // namespace
}  // namespace velkora
