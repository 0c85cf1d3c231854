// The X11 capture's grab schedule, driven against a simulated screen that is drawn at the stream's own
// rate and wake-ups that come late.
#include <gtest/gtest.h>

#include <functional>

#include "platform/linux/x11/capture/CaptureTickSchedule.h"

namespace velkora {
namespace {

constexpr Duration kInterval = std::chrono::nanoseconds(16'666'667);  // 60 a second

struct Run {
    int drawn = 0;
    int grabbed = 0;
    int lost = 0;  // drawn frames that no grab saw
    Duration shortestGap = Duration::max();
    // From the drawing of the newest frame a grab saw to the grab, for the grabs from `settledAfter` on.
    Duration longestLag{0};
    int grabsSettled = 0;
};

struct Scene {
    Duration firstDraw;
    Duration drawEvery = kInterval;
    // The stream's first grab is of the screen as it was when the capture started, before the drawing.
    bool grabAtStart = false;
    Duration settledAfter = std::chrono::seconds(2);
};

// Ten seconds of a screen drawn every `drawEvery` from `firstDraw` on, each change waking the capture
// at once and telling its arrival; tick `i` runs `lateBy(i)` after it was due.
Run simulate(const Scene& scene, const std::function<Duration(int)>& lateBy) {
    CaptureTickSchedule schedule(kInterval);
    const Instant start{std::chrono::seconds(1000)};
    const Instant end = start + std::chrono::seconds(10);
    const Instant firstDraw = start + scene.firstDraw;
    auto drawnBy = [&](Instant t) { return t < firstDraw ? -1 : int((t - firstDraw) / scene.drawEvery); };
    auto drawnAt = [&](int frame) { return firstDraw + frame * scene.drawEvery; };
    Run run;
    Instant now = start;
    int shown = -1;  // the newest frame a grab saw
    std::optional<Instant> lastGrab;
    if (scene.grabAtStart) {
        schedule.grabbed(start, start);
        lastGrab = start;
    }
    for (int tick = 0; now < end;) {
        const bool changed = drawnBy(now) > shown;
        if (changed) schedule.changeArrived(drawnAt(shown + 1));
        const auto due = schedule.due(now, changed, false);
        if (!due) {
            now = drawnAt(drawnBy(now) + 1);  // the next drawing's damage
            continue;
        }
        const Instant ran = *due + lateBy(tick++);
        if (drawnBy(ran) > shown) {
            run.lost += drawnBy(ran) - shown - 1;
            shown = drawnBy(ran);
            ++run.grabbed;
            if (lastGrab) run.shortestGap = std::min(run.shortestGap, ran - *lastGrab);
            lastGrab = ran;
            if (ran >= start + scene.settledAfter) {
                run.longestLag = std::max(run.longestLag, ran - drawnAt(shown));
                ++run.grabsSettled;
            }
            schedule.grabbed(*due, ran);
        } else {
            schedule.idle(ran);
        }
        now = ran;
    }
    run.drawn = drawnBy(end) + 1;
    return run;
}

struct LatenessCase {
    const char* name;
    std::function<Duration(int)> lateBy;
    int lostAtMost;
};

TEST(CaptureTickSchedule, EveryFrameOfAScreenDrawnAtTheStreamsRateIsGrabbedThoughWakeUpsComeLate) {
    const LatenessCase cases[] = {
        {"on time", [](int) { return Duration(0); }, 0},
        {"always 0.4 ms late", [](int) { return Duration(400us); }, 0},
        {"0 and 3 ms late in turn", [](int i) { return i % 2 ? Duration(3ms) : Duration(0); }, 0},
        {"late by up to 5 ms", [](int i) { return Duration(std::chrono::microseconds(i * 7919 % 5000)); }, 0},
        // Up to three frames are drawn while the capture sleeps 37 ms, six times; none after each.
        {"37 ms late every 100th tick", [](int i) { return i % 100 == 99 ? Duration(37ms) : Duration(300us); }, 3 * 6},
    };
    for (const auto& c : cases) {
        for (Duration firstDraw : {Duration(500us), Duration(8ms), Duration(16ms)}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", first drawn after " << firstDraw.count() / 1000 << " us");
            const auto run = simulate({firstDraw}, c.lateBy);
            EXPECT_LE(run.lost, c.lostAtMost) << run.grabbed << " grabs of " << run.drawn << " frames drawn";
            // However late a tick was, the grabs do not crowd to catch up.
            EXPECT_GE(run.shortestGap, kInterval / 2);
        }
    }
}

// The stream starts with a grab of the screen as it was, and the screen is then drawn at the stream's
// rate wherever in the interval: once settled, each frame is grabbed as soon as the capture wakes after
// its drawing, not at a slot up to an interval later, and no frame is lost on the way there.
TEST(CaptureTickSchedule, TheGrabsComeJustAfterADrawingAtTheStreamsRateWhereverTheStartPutThem) {
    const LatenessCase wakes[] = {
        {"on time", [](int) { return Duration(0); }, 0},
        {"late by up to 0.8 ms", [](int i) { return Duration(std::chrono::microseconds(i * 7919 % 800)); }, 0},
    };
    for (const auto& wake : wakes) {
        for (Duration firstDraw : {Duration(1ms), Duration(5ms), Duration(9ms), Duration(13ms), Duration(16ms)}) {
            SCOPED_TRACE(::testing::Message() << wake.name << ", first drawn " << firstDraw.count() / 1000 << " us after the start");
            const auto run = simulate({.firstDraw = firstDraw, .grabAtStart = true}, wake.lateBy);
            EXPECT_EQ(run.lost, 0);
            ASSERT_GT(run.grabsSettled, 400);
            EXPECT_LE(run.longestLag, Duration(1ms));
            EXPECT_GE(run.shortestGap, kInterval / 2);
        }
    }
}

// A screen drawn faster than the stream's rate always has a change waiting, wherever the grid is: the
// grid is not pulled on and on, and the grabs keep to about one an interval.
TEST(CaptureTickSchedule, AScreenDrawnFasterThanTheStreamKeepsTheGrabsToTheStreamsRate) {
    for (Duration every : {Duration(std::chrono::microseconds(8333)), Duration(std::chrono::microseconds(11111)),
                           Duration(std::chrono::microseconds(4000))}) {
        SCOPED_TRACE(::testing::Message() << "drawn every " << every.count() / 1000 << " us");
        const auto run = simulate({.firstDraw = 3ms, .drawEvery = every, .grabAtStart = true}, [](int) { return Duration(0); });
        // Ten seconds at sixty a second, and a few pulls that found nothing to gain.
        EXPECT_LE(run.grabbed, 600 + 5);
        EXPECT_GE(run.grabbed, 595);
        EXPECT_GE(run.shortestGap, kInterval / 2);
    }
}

TEST(CaptureTickSchedule, GrabsKeepToTheIntervalsAndAStillTickKeepsNoSlot) {
    const Instant t{std::chrono::seconds(50)};
    struct Step {
        const char* name;
        std::function<void(CaptureTickSchedule&)> before;
        Instant now;
        bool changed, polling;
        std::optional<Instant> due;
    };
    const Step steps[] = {
        {"the first change: at once", [](CaptureTickSchedule&) {}, t, true, false, t},
        {"nothing to do", [](CaptureTickSchedule&) {}, t, false, false, std::nullopt},
        {"a change right after a grab waits until a quarter interval before the next slot",
         [&](CaptureTickSchedule& s) { s.grabbed(t, t + 1ms); }, t + 2ms, true, false, t + kInterval - kInterval / 4},
        {"a change a little before its slot: at once",
         [&](CaptureTickSchedule& s) { s.grabbed(t, t); }, t + kInterval - 3ms, true, false, t + kInterval - 3ms},
        {"a grab let through early keeps the grid: the one after waits for its own slot's quarter",
         [&](CaptureTickSchedule& s) {
             s.grabbed(t, t);
             s.grabbed(t + kInterval - 3ms, t + kInterval - 3ms);
         },
         t + kInterval, true, false, t + 2 * kInterval - kInterval / 4},
        {"a change after a still tick: at once, not an interval after it",
         [&](CaptureTickSchedule& s) {
             s.grabbed(t, t);
             s.idle(t + kInterval);
         },
         t + kInterval + 3ms, true, false, t + kInterval + 3ms},
        {"the slot after a grab more than an interval late is an interval after it",
         [&](CaptureTickSchedule& s) { s.grabbed(t, t + 40ms); }, t + 41ms, true, false,
         t + 40ms + kInterval - kInterval / 4},
        {"a change with no free buffer waits most of an interval",
         [&](CaptureTickSchedule& s) { s.blocked(t + 5ms); }, t + 6ms, true, false, t + 5ms + kInterval - kInterval / 4},
        {"the cursor's poll alone: an interval after the last tick",
         [&](CaptureTickSchedule& s) {
             s.grabbed(t, t);
             s.idle(t + kInterval + 2ms);
         },
         t + kInterval + 3ms, false, true, t + 2 * kInterval + 2ms},
        {"a change while polling: its grab's slot",
         [&](CaptureTickSchedule& s) {
             s.grabbed(t, t);
             s.idle(t + kInterval + 2ms);
         },
         t + kInterval + 3ms, true, true, t + kInterval + 3ms},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        CaptureTickSchedule schedule(kInterval);
        step.before(schedule);
        EXPECT_EQ(schedule.due(step.now, step.changed, step.polling), step.due);
    }
}

}  // namespace
}  // namespace velkora
