#include "workspace/engine/windows/WindowCloser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/FakeHostWindows.h"
#include "support/ManualScheduler.h"
#include "workspace/engine/windows/HostWindowLookup.h"

namespace velkora {
namespace {

using testing::FakeHostWindows;
using namespace std::chrono_literals;

// A desktop of windows and a close queue whose time the test moves; what each close ended with and what
// it logged.
struct CloseRig {
    std::shared_ptr<FakeHostWindows> windows = std::make_shared<FakeHostWindows>();
    std::shared_ptr<testing::ManualScheduler> queue = std::make_shared<testing::ManualScheduler>();
    std::vector<WindowCloseResult> results;
    std::vector<std::string> lines;

    void close(int32_t pid, std::string title, WorkspaceRect frame, std::function<bool()> hasControl = {}) {
        WindowCloser::close(windows, queue, {pid, std::move(title), frame, std::move(hasControl)},
                            [this](std::string_view line) { lines.emplace_back(line); },
                            [this](WindowCloseResult r) { results.push_back(r); });
        queue->drain();
    }
    std::optional<WindowCloseResult> result() const {
        if (results.empty()) return std::nullopt;
        return results.back();
    }
};

TEST(WindowCloser, RefusalsAnswerAtOnceWithoutAskingTheWindow) {
    const WorkspaceRect frame{100, 50, 800, 600};
    struct Case {
        const char* name;
        std::vector<ListedWindow> windows;
        std::string title;
        HostWindows::CloseAsk answer = HostWindows::CloseAsk::sent;
        bool allowed = true;
        WindowCloseResult result;
        const char* line;
    } cases[] = {
        {"an empty title matches by frame alone",
         {FakeHostWindows::window(7, 70, 100, 50, 800, 600, "One"), FakeHostWindows::window(8, 70, 101, 50, 800, 600, "Two")},
         "", HostWindows::CloseAsk::sent, true, WindowCloseResult::ambiguous, "workspace: close refused, 2 matching windows"},
        {"the program exited", {FakeHostWindows::window(8, 80, 100, 50, 800, 600, "Notes")}, "Notes",
         HostWindows::CloseAsk::sent, true, WindowCloseResult::stale, "workspace: close refused, 0 matching windows"},
        {"another title", {FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Other")}, "Notes",
         HostWindows::CloseAsk::sent, true, WindowCloseResult::stale, "workspace: close refused, 0 matching windows"},
        {"moved by more than 2 points", {FakeHostWindows::window(7, 70, 103, 50, 800, 600, "Notes")}, "Notes",
         HostWindows::CloseAsk::sent, true, WindowCloseResult::stale, "workspace: close refused, 0 matching windows"},
        {"no close request taken", {FakeHostWindows::window(7, 70, 102, 48, 800, 600, "Notes")}, "Notes",
         HostWindows::CloseAsk::noCloseButton, true, WindowCloseResult::noButton, nullptr},
        {"the request could not be made", {FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes")}, "Notes",
         HostWindows::CloseAsk::failed, true, WindowCloseResult::stillOpen, nullptr},
        {"control lost", {FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes")}, "Notes",
         HostWindows::CloseAsk::sent, false, WindowCloseResult::control, nullptr},
    };
    for (const auto& c : cases) {
        CloseRig rig;
        rig.windows->windows = c.windows;
        rig.windows->closeAnswer = c.answer;
        rig.close(70, c.title, frame, [allowed = c.allowed] { return allowed; });
        EXPECT_EQ(rig.result(), c.result) << c.name;
        EXPECT_EQ(rig.results.size(), 1u) << c.name;
        if (c.line) EXPECT_EQ(rig.lines, std::vector<std::string>{c.line}) << c.name;
        else EXPECT_TRUE(rig.lines.empty()) << c.name;
        if (c.result == WindowCloseResult::control) EXPECT_TRUE(rig.windows->closed.empty()) << c.name;
        EXPECT_EQ(rig.queue->pending(), 0u) << c.name << ": nothing is left to check";
    }
}

TEST(WindowCloser, AnUnreadableListingIsStale) {
    CloseRig rig;
    rig.windows->unreadable = true;
    rig.close(70, "Notes", {100, 50, 800, 600});
    EXPECT_EQ(rig.result(), WindowCloseResult::stale);
}

TEST(WindowCloser, TheOutcomeIsWhatTheChecksSee) {
    // What the program does, `at` checks after the request (0: never).
    enum class Does { closes, asksToSave, ignores };
    struct Case {
        const char* name;
        Does does;
        int at;
        WindowCloseResult result;
        int checks;  // when the answer comes, in checks of 0.25 s
    } cases[] = {
        {"closes at once", Does::closes, 1, WindowCloseResult::closed, 1},
        {"closes between the third and fourth check", Does::closes, 4, WindowCloseResult::closed, 4},
        {"asks to save", Does::asksToSave, 2, WindowCloseResult::saveDialog, 2},
        {"ignores the request", Does::ignores, 0, WindowCloseResult::stillOpen, 8},
    };
    for (const auto& c : cases) {
        CloseRig rig;
        rig.windows->windows = {FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes"),
                                FakeHostWindows::window(9, 90, 0, 0, 300, 200, "Elsewhere")};
        rig.close(70, "Notes", {100, 50, 800, 600});
        EXPECT_EQ(rig.windows->closed, std::vector<uint32_t>{7}) << c.name;
        for (int check = 1; check <= 8 && rig.results.empty(); ++check) {
            if (check == c.at) {
                if (c.does == Does::closes) rig.windows->remove(7);
                if (c.does == Does::asksToSave) {
                    auto dialog = FakeHostWindows::window(12, 70, 300, 200, 400, 150, "Save changes?");
                    dialog.kind = WindowKind::dialog;
                    dialog.transientFor = 7;
                    rig.windows->add(dialog);
                }
            }
            rig.queue->advance(249ms);
            EXPECT_TRUE(rig.results.empty()) << c.name << ": no answer before check " << check;
            rig.queue->advance(1ms);
            if (!rig.results.empty()) EXPECT_EQ(check, c.checks) << c.name;
        }
        EXPECT_EQ(rig.result(), c.result) << c.name;
        EXPECT_EQ(rig.results.size(), 1u) << c.name;
        EXPECT_EQ(rig.queue->pending(), 0u) << c.name;
    }
}

TEST(WindowCloser, ADialogOfAnotherProgramIsNoSavePrompt) {
    CloseRig rig;
    rig.windows->windows = {FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes")};
    rig.close(70, "Notes", {100, 50, 800, 600});
    auto other = FakeHostWindows::window(12, 90, 300, 200, 400, 150, "Update available");
    other.kind = WindowKind::dialog;
    rig.windows->add(other);
    rig.queue->advance(2s);
    EXPECT_EQ(rig.result(), WindowCloseResult::stillOpen);
}

TEST(WindowMinimising, OnlyTheOneMatchingWindowIsMinimised) {
    const WorkspaceRect frame{100, 50, 800, 600};
    struct Case {
        const char* name;
        std::vector<ListedWindow> windows;
        std::string title;
        std::vector<uint32_t> minimised;
        std::vector<std::string> lines;
    } cases[] = {
        {"two of one frame and title",
         {FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes"), FakeHostWindows::window(8, 70, 100, 50, 800, 600, "Notes")},
         "Notes", {}, {"workspace: minimize refused, 2 matching windows"}},
        {"an empty title and one frame match",
         {FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes"), FakeHostWindows::window(8, 70, 400, 50, 800, 600, "Notes")},
         "", {7}, {}},
        {"the title tells two of one frame apart",
         {FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes"), FakeHostWindows::window(8, 70, 100, 50, 800, 600, "Draft")},
         "Draft", {8}, {}},
        {"none", {FakeHostWindows::window(7, 71, 100, 50, 800, 600, "Notes")}, "Notes", {},
         {"workspace: minimize refused, 0 matching windows"}},
    };
    for (const auto& c : cases) {
        FakeHostWindows windows;
        windows.windows = c.windows;
        std::vector<std::string> lines;
        minimizeHostWindow(windows, 70, c.title, frame, [] { return true; }, [&](std::string_view l) { lines.emplace_back(l); });
        EXPECT_EQ(windows.minimised, c.minimised) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
    FakeHostWindows windows;
    windows.windows = {FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes")};
    minimizeHostWindow(windows, 70, "Notes", frame, [] { return false; }, {});
    EXPECT_TRUE(windows.minimised.empty()) << "a session that lost control minimises nothing";
}

}  // namespace
}  // namespace velkora
