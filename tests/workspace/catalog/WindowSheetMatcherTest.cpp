// Which windows count as dialogs over a window of the same application, and how the listing folds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempHome.h"
#include "workspace/catalog/DesktopAppIdentities.h"
#include "workspace/catalog/WindowCatalog.h"
#include "workspace/catalog/WindowSheetMatcher.h"

namespace velkora {
namespace {

using WindowSheetMatcher::LiveWindow;
using WindowSheetMatcher::Verdicts;
using WindowSheetMatcher::Window;

// Checks how dialogs are recognised over a window of their application and folded into it as
// sheets. Geometry comes first: a window must sit centred on its parent, start a little below its
// top and have nothing of the same application in the way. Titled or oversized windows also need
// window hints, and the answers are kept in a verdict store that lasts across listings. The
// matcher takes windows front first, while the snapshots for the full listing are built bottom
// first. The last test runs it all through the listing, where the ledger's generations keep an old
// verdict from applying to a reused window number.
const WorkspaceRect kSheetParent{100, 100, 800, 600};

// Layer 0 and opacity 1 make an ordinary visible window. The default process 7 is the application
// the geometry test asks about.
LiveWindow liveAt(uint32_t id, WorkspaceRect bounds, int32_t pid = 7) { return {id, pid, 0, bounds, 1}; }

// Keeps the order, because the cases also check that the nearest sheet comes first.
std::vector<uint32_t> idsOf(const std::vector<LiveWindow>& windows) {
    std::vector<uint32_t> out;
    for (const auto& w : windows) out.push_back(w.id);
    return out;
}

TEST(SheetCandidates, GeometryAndBlockers) {
    // 400 x 300 centred on the parent: its centre is at x = 500.
    const WorkspaceRect sheet{300, 110, 400, 300};
    auto moved = [&](double dx, double dy) { return WorkspaceRect{sheet.x + dx, sheet.y + dy, sheet.width, sheet.height}; };
    // The parent spans x 100 to 900 and y 100 to 700. Moving the sheet 3 sideways puts its centre
    // at 503, which passes; 504 does not. The 39 wide window at 480.5 is still centred on 500, so
    // its width alone rules it out. A window moved by 4 is no sheet itself but still blocks one in
    // front that it overlaps, unless it belongs to another application.
    const struct {
        const char* name;
        std::vector<LiveWindow> above;  // front first; the last lies right above the parent
        std::vector<uint32_t> expected;
    } cases[] = {
        {"centred, 10 below the top", {liveAt(1, sheet)}, {1}},
        {"3 sideways", {liveAt(1, moved(3, 0))}, {1}},
        {"4 sideways", {liveAt(1, moved(4, 0))}, {}},
        {"top at the parent's top", {liveAt(1, moved(0, -10))}, {}},
        {"top 20 above the parent's bottom", {liveAt(1, {300, 680, 400, 100})}, {}},
        {"39 wide", {liveAt(1, {480.5, 110, 39, 100})}, {}},
        {"29 high", {liveAt(1, {300, 110, 400, 29})}, {}},
        {"a blocker stops a sheet over it", {liveAt(1, sheet), liveAt(2, moved(4, 50))}, {}},
        {"a 39 wide blocker stops a sheet over it", {liveAt(1, sheet), liveAt(2, {480.5, 200, 39, 100})}, {}},
        {"a blocker elsewhere stops nothing", {liveAt(1, sheet), liveAt(2, {0, 0, 50, 50})}, {1}},
        {"another app in between", {liveAt(1, sheet), liveAt(2, moved(4, 50), 8)}, {1}},
        {"nearest first, a sheet on a sheet too", {liveAt(1, moved(0, 40)), liveAt(2, sheet)}, {2, 1}},
        {"a sheet on a clear one", {liveAt(1, {350, 130, 300, 100}), liveAt(2, {300, 400, 400, 200})}, {2, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(idsOf(WindowSheetMatcher::candidateSheets(7, c.above, kSheetParent)), c.expected) << c.name;

    // Nearly invisible or kept-above windows neither count nor block.
    LiveWindow faint = liveAt(2, moved(4, 50));
    faint.alpha = 0.01;
    LiveWindow above = liveAt(3, moved(4, 50));
    above.layer = 3;
    // Both extra windows lie where an ordinary window blocked the sheet in the cases above, so
    // finding window 1 shows that they were skipped.
    EXPECT_EQ(idsOf(WindowSheetMatcher::candidateSheets(7, {liveAt(1, sheet), faint, above}, kSheetParent)), (std::vector<uint32_t>{1}));
}

Window windowAt(uint32_t id, WorkspaceRect frame, std::optional<std::string> title = std::nullopt, int32_t pid = 7) {
    Window w;
    w.id = id;
    w.pid = pid;
    // Differs for each number, so verdicts about different windows stay apart. A test sets another
    // value to stand for a reused number.
    w.generation = id * 10;
    w.frame = frame;
    w.title = std::move(title);
    return w;
}

// Sets both hints on a copy. Being transient for the parent is not enough without the dialog kind,
// so some cases clear that flag again.
Window dialogOf(Window w, uint32_t parent) {
    w.transientFor = parent;
    w.dialog = true;
    return w;
}

struct LogLines {
    std::vector<std::string> lines;
    // The sink points back at this object, which must stay alive and in place while the sink is in
    // use.
    Verdicts::Log sink() {
        // Copies the text, since a view does not keep the characters it refers to alive.
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

TEST(SheetsFromWindowList, FoldsDialogsIntoListedParents) {
    const Window parent = windowAt(1, {0, 0, 800, 600}, "Document");
    Window ledParent = parent;
    // No window in the list has number 40. It stands for a group leader, so a titled dialog
    // transient for 40 can belong to this parent though it does not name it.
    ledParent.groupLeader = 40;
    const WorkspaceRect sheetFrame{150, 28, 500, 200};
    // Keeps the window centred on x = 400 at any width, so the width alone decides. Without hints
    // 800.5 still passes over a parent 800 wide, and 801 does not.
    auto widened = [&](double width) { return WorkspaceRect{400 - width / 2, 28, width, 200}; };
    // The centre is at x = 428 instead of 400 and the top is 60 above the parent's, so geometry
    // cannot accept it. It folds when it is a dialog naming that very window and lies in front of
    // it, even from another process. Sharing a group leader is not enough at this size.
    const WorkspaceRect chooserFrame{-120, -60, 1096, 779};
    using Sheets = std::map<uint32_t, std::vector<AttachedSheet>>;
    const struct {
        const char* name;
        std::vector<Window> windows;  // front first
        // Windows the listing shows. A sheet is folded into one of these; over an unlisted parent
        // nothing is folded.
        std::set<uint32_t> listed;
        Sheets expected;
        // A titled sheet confirmed by its hints leaves one line. One refused over a listed parent
        // leaves two: the verdict, and the note that it was not taken as a sheet. An untitled
        // sheet accepted on geometry leaves none.
        size_t logLines;  // verdicts, and windows inside one of their app's that are not its dialogs
    } cases[] = {
        {"untitled, on geometry alone", {windowAt(2, sheetFrame), parent}, {1}, {{1, {{2, sheetFrame}}}}, 0},
        {"blank title counts as none", {windowAt(2, sheetFrame, " \t"), parent}, {1}, {{1, {{2, sheetFrame}}}}, 0},
        {"untitled 800.5 wide", {windowAt(2, widened(800.5)), parent}, {1}, {{1, {{2, widened(800.5)}}}}, 0},
        {"untitled 801 wide, not its dialog", {windowAt(2, widened(801)), parent}, {1}, {}, 1},
        {"untitled 801 wide, its dialog", {dialogOf(windowAt(2, widened(801)), 1), parent}, {1}, {{1, {{2, widened(801)}}}}, 1},
        {"titled dialog of it", {dialogOf(windowAt(2, sheetFrame, "Save"), 1), parent}, {1}, {{1, {{2, sheetFrame}}}}, 1},
        {"titled, transient for another", {dialogOf(windowAt(2, sheetFrame, "Save"), 9), parent}, {1}, {}, 2},
        {"titled dialog of its group's leader", {dialogOf(windowAt(2, sheetFrame, "Save"), 40), ledParent}, {1}, {{1, {{2, sheetFrame}}}}, 1},
        {"titled dialog of another group's leader", {dialogOf(windowAt(2, sheetFrame, "Save"), 41), ledParent}, {1}, {}, 2},
        {"titled, transient but no dialog", {[&] { auto w = dialogOf(windowAt(2, sheetFrame, "Save"), 1); w.dialog = false; return w; }(), parent}, {1}, {}, 2},
        {"titled over an unlisted parent", {dialogOf(windowAt(2, sheetFrame, "Save"), 1), parent}, {}, {}, 1},
        {"untitled over an unlisted parent", {windowAt(2, sheetFrame), parent}, {}, {}, 1},
        {"another app's window", {windowAt(2, sheetFrame, std::nullopt, 8), parent}, {1}, {}, 0},
        {"39 wide", {windowAt(2, {380.5, 28, 39, 200}), parent}, {1}, {}, 0},
        {"overlapped by an off-centre window behind it",
         {windowAt(2, sheetFrame), windowAt(3, {0, 0, 300, 300}), parent}, {1, 3}, {}, 2},
        {"a sheet on a sheet", {windowAt(3, {250, 60, 300, 100}), windowAt(2, sheetFrame), parent}, {1},
         {{1, {{3, {250, 60, 300, 100}}, {2, sheetFrame}}}}, 0},
        // A file chooser larger than its window, its top above the window's, off centre.
        {"larger dialog of it", {dialogOf(windowAt(2, chooserFrame, "Open File"), 1), parent}, {1}, {{1, {{2, chooserFrame}}}}, 1},
        {"larger dialog of it from another process", {dialogOf(windowAt(2, chooserFrame, "Open File", 8), 1), parent}, {1},
         {{1, {{2, chooserFrame}}}}, 1},
        {"larger dialog of it behind another window of its app",
         {dialogOf(windowAt(2, chooserFrame, "Open File"), 1), windowAt(3, {700, 500, 200, 200}, "Tools"), parent}, {1, 3},
         {{1, {{2, chooserFrame}}}}, 1},
        {"larger dialog of its group's leader only", {dialogOf(windowAt(2, chooserFrame, "Open File"), 40), ledParent}, {1}, {}, 0},
        {"larger, transient for it but no dialog",
         {[&] { auto w = dialogOf(windowAt(2, chooserFrame, "Open File"), 1); w.dialog = false; return w; }(), parent}, {1}, {}, 0},
        {"larger dialog of an unlisted window", {dialogOf(windowAt(2, chooserFrame, "Open File"), 1), parent}, {}, {}, 0},
        {"larger dialog of a window in front of it", {parent, dialogOf(windowAt(2, chooserFrame, "Open File"), 1)}, {1}, {}, 1},
    };
    for (const auto& c : cases) {
        // Fresh stores for each case. The cases reuse the same window numbers and generations, so
        // a kept verdict or an already logged note would change the next result.
        Verdicts verdicts;
        WindowSheetMatcher::UnclaimedLog once;
        LogLines log;
        EXPECT_EQ(WindowSheetMatcher::sheetsFromWindowList(c.windows, c.listed, verdicts, 50, log.sink(), once), c.expected) << c.name;
        EXPECT_EQ(log.lines.size(), c.logLines) << c.name;
    }
}

// A window inside a larger one of its app that is not taken as its dialog says why, once however many
// listings see it: whether it sits as a dialog would, whether the larger one is listed, and the app's
// windows between the two (here the one that blocks it). Another app's window is no part of it.
TEST(SheetsFromWindowList, AWindowInsideAnotherOfItsAppNotTakenAsItsDialogIsExplainedOnce) {
    // Window 4 is centred on x = 400 and would sit as a sheet, but window 6 behind it overlaps it.
    // Window 6 has its centre at 300, so it does not sit. Window 5 belongs to process 8 and must
    // not appear among the windows in between.
    const std::vector<Window> windows{windowAt(4, {300, 350, 200, 100.5}, "Find"), windowAt(5, {20, 400, 60, 40}, std::nullopt, 8),
                                      windowAt(6, {250, 300, 100, 100}, "Tools"), windowAt(1, {0, 0, 800, 600}, "Document")};
    Verdicts verdicts;
    WindowSheetMatcher::UnclaimedLog once;
    LogLines log;
    // The verdict store and the record of logged notes are shared by the three passes. Without
    // that record the two lines below would appear three times.
    for (int pass = 0; pass < 3; ++pass) EXPECT_TRUE(WindowSheetMatcher::sheetsFromWindowList(windows, {1}, verdicts, pass, log.sink(), once).empty());
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "workspace: titled window 4 (300,350 200x100) inside 1 (0,0 800x600) not taken as its sheet: sits=true "
                  "parentListed=true app windows between=[\"6/L0/250,300 100x100/overlaps\"]",
                  "workspace: titled window 6 (250,300 100x100) inside 1 (0,0 800x600) not taken as its sheet: sits=false "
                  "parentListed=true app windows between=[]"}));
}

TEST(SheetsFromWindowList, ChainsAreFollowedEightStepsAboveTheParent) {
    // W1 on W2 on ... on W11, each 20 points narrower and 25 lower than the one behind it.
    std::vector<Window> chain;
    for (uint32_t n = 1; n <= 11; ++n) {
        // W11 gets inset 0 and is the full 800 x 600. W1 gets inset 100 and top 250, so it is 600
        // x 350. All are centred on x = 400, which makes each a sheet on the next.
        const double inset = 10.0 * (11 - n);
        chain.push_back(windowAt(n, {inset, 25.0 * (11 - n), 800 - 2 * inset, 600 - 25.0 * (11 - n)}));
    }
    Verdicts verdicts;
    const auto roots = WindowSheetMatcher::sheetParents(chain, {}, verdicts, 0, {});
    // Maps each parent to the sheets that lead to it. W1 has W2 as its direct parent and gets
    // eight steps further, to W10.
    ASSERT_TRUE(roots.contains(10));
    EXPECT_EQ(roots.at(10).front(), 1u);
    // W1 is missing here because W11 would be a ninth step above its direct parent.
    EXPECT_EQ(roots.at(11).size(), 9u);  // W2 to W10 each reach W11 within the steps

    EXPECT_TRUE(WindowSheetMatcher::sheetsFromWindowList(chain, {11}, verdicts, 0, {}).at(11).size() == 9);
    // With W10 as the one listed window, W11 gets no sheets even though windows lead to it.
    const auto onTen = WindowSheetMatcher::sheetsFromWindowList(chain, {10}, verdicts, 0, {});
    ASSERT_EQ(onTen.size(), 1u);
    EXPECT_EQ(onTen.at(10).front().windowID, 1u);
}

TEST(SheetVerdicts, PositivesStayNegativesAreAskedAgainAfterTwoSeconds) {
    Verdicts verdicts;
    LogLines log;
    const Window parent = windowAt(1, kSheetParent, "Document");
    Window sheet = dialogOf(windowAt(2, {300, 110, 400, 300}, "Save"), 1);
    EXPECT_TRUE(verdicts.confirm(sheet, parent, 10, log.sink()));
    ASSERT_EQ(log.lines, (std::vector<std::string>{"workspace: titled window 2 over 1 confirmed as its sheet by its window hints"}));
    // Held for good for the same two windows, however the window changes.
    sheet.dialog = false;
    // An hour later and no longer marked as a dialog, the window keeps its positive verdict,
    // because neither window's generation has changed.
    EXPECT_TRUE(verdicts.confirm(sheet, parent, 3610, log.sink()));

    // The number handed to a new window is judged again.
    Window reused = sheet;
    // Was 20, from windowAt. The new generation makes this another window to the store, so the
    // earlier confirmation does not carry over.
    reused.generation = 99;
    EXPECT_FALSE(verdicts.confirm(reused, parent, 3611, log.sink()));
    EXPECT_EQ(log.lines.back(), "workspace: titled window 2 over 1 not a sheet (not a dialog) by its window hints");
    reused.dialog = true;
    EXPECT_FALSE(verdicts.confirm(reused, parent, 3612, log.sink()));  // 1 s later: from the cache
    // The refusal dates from 3611, so at 3613 it is exactly 2 s old, which is enough to ask again.
    // The dialog flag set meanwhile now counts.
    EXPECT_TRUE(verdicts.confirm(reused, parent, 3613, log.sink()));   // 2 s later: asked again
    EXPECT_EQ(log.lines.size(), 2u);                                   // and nothing new logged
}

TEST(SheetVerdicts, TrimmingKeepsPositives) {
    Verdicts verdicts;
    const Window parent = windowAt(1, kSheetParent, "Document");
    Window kept = dialogOf(windowAt(2, {300, 110, 400, 300}, "Save"), 1);
    ASSERT_TRUE(verdicts.confirm(kept, parent, 0, {}));
    // These windows have titles but no hints, so each adds a refusal. Two hundred of them fill the
    // store enough to test what trimming throws away.
    for (uint32_t n = 0; n < 200; ++n) {
        Window other = windowAt(1000 + n, {300, 110, 400, 300}, "Other");
        verdicts.confirm(other, parent, 10, {});
    }
    LogLines log;
    // The hints alone would now refuse the window. A positive answer must come from the stored
    // verdict, and the empty log shows that it was not judged afresh.
    kept.transientFor = 0;
    EXPECT_TRUE(verdicts.confirm(kept, parent, 20, log.sink()));
    EXPECT_TRUE(log.lines.empty());
}

struct SheetDesktop {
    ShareableContentSnapshot content;
    // The returned reference is valid until the next window is added, since growing the vector can
    // move its elements. Use it at once, as the test below does to set the parent.
    ListedWindow& add(uint32_t id, int32_t pid, const std::string& title, PixelRect frame, WindowKind kind = WindowKind::normal) {
        ListedWindow window;
        window.windowID = id;
        window.processID = pid;
        // One class for all windows, so they belong to the same application when no desktop entry
        // exists.
        window.wmInstance = window.wmClass = "Editor";
        window.title = title;
        window.kind = kind;
        window.onScreen = true;
        window.frame = frame;
        content.windows.push_back(window);
        if (!content.existing) content.existing.emplace();
        (*content.existing)[id] = pid;
        return content.windows.back();
    }
};

TEST(WindowListingSheets, DialogsLeaveTheListAndAReusedNumberIsJudgedAgain) {
    testing::TempHome home;
    DesktopAppIdentities identities({(home / "share").string()}, "", {});
    // Outlives the three listings, which get a pointer to it. That is how a verdict from the first
    // could reach the third.
    Verdicts verdicts;
    SheetDesktop desktop;  // bottom first
    desktop.add(1, 5, "Document", {0, 0, 800, 600});
    desktop.add(2, 5, "Save", {150, 100, 500, 300}, WindowKind::dialog).transientFor = 1;
    auto pass = listWindows(desktop.content, WindowIdentityLedger(), identities, 99, 100, {}, &verdicts);
    ASSERT_EQ(pass.snapshot.windows.size(), 1u);
    EXPECT_EQ(pass.snapshot.windows[0].windowID, 1u);
    EXPECT_EQ(pass.snapshot.sheets, (std::map<uint32_t, std::vector<AttachedSheet>>{{1, {{2, {150, 100, 500, 300}}}}}));

    // The dialog closes; long after, the server hands its number to an ordinary window of the same
    // application in the same place.
    ListedWindow dialog = desktop.content.windows[1];
    desktop.content.windows.pop_back();
    desktop.content.existing->erase(2);
    // Number 2 was last seen at 100, and 7 s is longer than the 5 s the ledger holds an absent
    // number, so this pass forgets it.
    auto closed = listWindows(desktop.content, pass.ledger, identities, 99, 107, {}, &verdicts);
    EXPECT_TRUE(closed.snapshot.sheets.empty());
    dialog.kind = WindowKind::normal;
    dialog.transientFor = 0;
    desktop.content.windows.push_back(dialog);
    (*desktop.content.existing)[2] = 5;
    // The number now gets a new generation, so the confirmation from the first pass does not
    // apply. Under the old generation it would still hold, and this ordinary window would be
    // folded away instead of listed.
    auto next = listWindows(desktop.content, closed.ledger, identities, 99, 108, {}, &verdicts);
    EXPECT_EQ(next.snapshot.windows.size(), 2u);
    EXPECT_TRUE(next.snapshot.sheets.empty());
}

}  // namespace
}  // namespace velkora
