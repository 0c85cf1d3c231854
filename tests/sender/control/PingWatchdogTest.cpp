#include <gtest/gtest.h>

#include "SessionHarness.h"
#include "sender/recovery/SenderPing.h"
#include "sender/recovery/SenderWatchdog.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

TEST(InputLatency, PercentilesOfASortedCopy) {
    struct Case {
        std::vector<double> samples;
        double p50, p95;
    };
    std::vector<double> oneToTwenty;
    for (int i = 20; i >= 1; --i) oneToTwenty.push_back(i);  // unsorted on purpose
    const std::vector<Case> cases = {
        {{}, 0, 0},
        {{10, 20}, 20, 20},
        {oneToTwenty, 11, 20},
        {{12.5}, 13, 13},  // halves away from zero
        {{3.49, 0.5, 7.5}, 3, 8},
    };
    for (const auto& c : cases) {
        auto p = inputLatencyPercentiles(c.samples);
        EXPECT_EQ(p.p50, c.p50) << c.samples.size();
        EXPECT_EQ(p.p95, c.p95) << c.samples.size();
    }
}

TEST(PingText, FixedMembersThenTheOptionalOnes) {
    PingFigures f;
    f.drops = 7;
    f.encDrops = 2;
    f.netDrops = 1;
    f.pending = 3;
    f.inp50 = 12;
    f.inp95 = 40;
    f.capFps = 59;
    EXPECT_EQ(makePingText(f),
              R"({"type":"ping","drops":7,"encDrops":2,"netDrops":1,"pending":3,"inp50":12.0,"inp95":40.0,"capFps":59})");
    f.diagFragment = R"(,"diag":{"a":1})";
    f.adaptive = true;
    EXPECT_EQ(makePingText(f), R"({"type":"ping","drops":7,"encDrops":2,"netDrops":1,"pending":3,)"
                               R"("inp50":12.0,"inp95":40.0,"capFps":59,"diag":{"a":1},"adaptive":1})");
}

using Ping = SessionHarness;

TEST_F(Ping, EachTickSendsTheWindowsFiguresAndResetsThem) {
    SenderSettings settings;
    settings.adaptiveStreamingEnabled = true;
    settings.reportedStreamingMode = StreamingMode::automatic;
    auto sender = makeSender(settings);
    onQueue(*sender, [](SenderSession& s) {
        {
            std::lock_guard lock(s.pipelineState().lock);
            s.pipelineState().dropsEncTotalValue = 4;
            s.pipelineState().dropsNetTotalValue = 1;
            s.pipelineState().dropsEncPingWindowValue = 3;
            s.pipelineState().dropsNetPingWindowValue = 1;
            s.pipelineState().pendingSends = 2;
        }
        for (int i = 0; i < 120; ++i) s.countCapturedFrame();
        s.recordInputLatency(10);
        s.recordInputLatency(-20);   // counted as 0
        s.recordInputLatency(1500);  // outside the window, ignored
        s.recordInputLatency(1000);  // the window's ends are outside it too
        s.recordInputLatency(-50);
        s.recordInputLatency(20);
        s.startTicks();
    });
    queue->advance(2s);
    ASSERT_EQ(link->sent.size(), 1u);
    EXPECT_EQ(link->sent[0].channel, TransportChannel::control);
    EXPECT_EQ(link->sent[0].payload, R"({"type":"ping","drops":5,"encDrops":3,"netDrops":1,"pending":2,)"
                                     R"("inp50":10.0,"inp95":20.0,"capFps":60,"adaptive":1})");
    queue->advance(2s);
    ASSERT_EQ(link->sent.size(), 2u);
    EXPECT_EQ(link->sent[1].payload, R"({"type":"ping","drops":5,"encDrops":0,"netDrops":0,"pending":2,)"
                                     R"("inp50":10.0,"inp95":20.0,"capFps":0,"adaptive":1})");

    link->ready = false;  // no ping, but the tick keeps running and the frames keep counting
    onQueue(*sender, [](SenderSession& s) {
        for (int i = 0; i < 240; ++i) s.countCapturedFrame();
    });
    queue->advance(2s);
    EXPECT_EQ(link->sent.size(), 2u);
    link->ready = true;
    queue->advance(2s);
    ASSERT_EQ(link->sent.size(), 3u);
    EXPECT_NE(link->sent[2].payload.find(R"("capFps":60)"), std::string::npos) << link->sent[2].payload;
}

TEST_F(Ping, TicksStopWithTheSender) {
    auto sender = makeSender();
    onQueue(*sender, [](SenderSession& s) {
        s.startTicks();
        s.stopCaptureOwnership();
    });
    queue->advance(2s);
    EXPECT_TRUE(link->sent.empty());
    EXPECT_EQ(queue->pending(), 0u) << "neither tick re-armed";
}

TEST_F(Ping, ThePingAndTheWatchdogShareOneTimer) {
    auto sender = makeSender();
    size_t before = 0;
    onQueue(*sender, [&](SenderSession& s) {
        before = queue->pending();
        s.startTicks();
    });
    EXPECT_EQ(queue->pending(), before + 1) << "a still session wakes once every 2 s for both";
    queue->advance(2s);
    EXPECT_EQ(link->sent.size(), 1u);
    EXPECT_EQ(queue->pending(), before + 1);
}

TEST(WatchdogDecision, WhatSilenceMeans) {
    using O = WatchdogActions::Outcome;
    auto ready = [](double silent) {
        WatchdogFacts f;
        f.connectionReady = true;
        f.secondsSinceReceived = silent;
        return f;
    };
    struct Case {
        const char* name;
        WatchdogFacts facts;
        WatchdogActions expected;
    };
    WatchdogFacts cable = ready(5.1);
    cable.directCableTCP = true;
    WatchdogFacts stall = ready(0);
    stall.pendingAudioSends = 1;
    stall.secondsSinceSendCompletion = 5.1;
    WatchdogFacts stallAgain = stall;
    stallAgain.sendStallReported = true;
    WatchdogFacts stallCable = stall;
    stallCable.directCableTCP = true;
    WatchdogFacts idleNoBacklog = ready(0);
    idleNoBacklog.secondsSinceSendCompletion = 60;
    WatchdogFacts notReady = ready(60);
    notReady.connectionReady = false;
    WatchdogFacts gone;
    gone.everConnected = true;
    gone.secondsDisconnected = 60.5;
    WatchdogFacts notYetGone = gone;
    notYetGone.secondsDisconnected = 60.0;
    WatchdogFacts neverConnected = gone;
    neverConnected.everConnected = false;
    const std::vector<Case> cases = {
        {"5.0 s of silence", ready(5.0), {}},
        {"5.1 s of silence", ready(5.1), {O::reconnect, false, O::none, false}},
        {"silent cable link", cable, {O::connectionLoss, false, O::none, false}},
        {"stalled writer", stall, {O::none, true, O::reconnect, false}},
        {"stall already reported", stallAgain, {O::none, false, O::reconnect, false}},
        {"stalled cable link", stallCable, {O::none, true, O::connectionLoss, false}},
        {"idle without backlog", idleNoBacklog, {}},
        {"not ready", notReady, {}},
        {"gone for 60.5 s", gone, {O::none, false, O::none, true}},
        {"gone for 60.0 s", notYetGone, {}},
        {"never connected", neverConnected, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decideWatchdog(c.facts), c.expected) << c.name;
}

using Watchdog = SessionHarness;

TEST_F(Watchdog, SilenceOverFiveSecondsReconnects) {
    for (auto lastMessageAt : {900ms, 1000ms}) {
        logs.clear();
        statuses.clear();
        recovery->events.clear();
        SenderSettings settings;
        settings.endpointName = "Studio Tablet";
        auto sender = makeSender(settings);
        onQueue(*sender, [](SenderSession& s) {
            s.noteTransportConnected();
            s.startTicks();
        });
        queue->advance(lastMessageAt);
        onQueue(*sender, [](SenderSession& s) { s.handleControlMessage(R"({"type":"ping"})"); });
        queue->advance(6s - lastMessageAt);  // ticks at 2, 4 and 6 s
        mainActor.drain();
        bool acts = lastMessageAt == 900ms;  // 5.1 s of silence at the 6 s tick; exactly 5.0 s otherwise
        EXPECT_EQ(logs, acts ? std::vector<std::string>{"watchdog: nothing from the phone for >5s — reconnecting"}
                             : std::vector<std::string>{});
        EXPECT_EQ(recovery->events, acts ? std::vector<std::string>{"reconnect:auto"} : std::vector<std::string>{});
        EXPECT_EQ(statuses, acts ? std::vector<std::string>{"Studio Tablet is silent — keeping the display (app in "
                                                            "background or brief stall)"}
                                 : std::vector<std::string>{});
        sender.reset();
        queue->advance(2s);
    }
}

TEST_F(Watchdog, StalledWriterIsLoggedOnceAndRetriedEveryTick) {
    auto sender = makeSender();
    onQueue(*sender, [](SenderSession& s) {
        s.noteTransportConnected();
        std::lock_guard lock(s.pipelineState().lock);
        s.pipelineState().pendingSends = 3;
    });
    onQueue(*sender, [](SenderSession& s) { s.startTicks(); });
    for (int tick = 0; tick < 5; ++tick) {
        queue->advance(2s);
        onQueue(*sender, [](SenderSession& s) { s.handleControlMessage(R"({"type":"ping"})"); });  // still talking
    }
    // 6 s: stalled (logged); 8 s and 10 s: stalled again (not logged).
    EXPECT_EQ(logs, std::vector<std::string>{"watchdog: outbound writer stalled — pendingSends=3 idle for >5s — reconnecting"});
    EXPECT_EQ(recovery->events, (std::vector<std::string>{"reconnect:auto", "reconnect:auto", "reconnect:auto"}));

    // A completed send ends the stall; the next one is logged again.
    onQueue(*sender, [](SenderSession& s) { s.noteSendCompleted(); });
    for (int tick = 0; tick < 3; ++tick) {
        queue->advance(2s);
        onQueue(*sender, [](SenderSession& s) { s.handleControlMessage(R"({"type":"ping"})"); });
    }
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1], logs[0]);
}

TEST_F(Watchdog, DeviceAwayTooLongEndsTheSession) {
    auto sender = makeSender();
    link->ready = false;
    onQueue(*sender, [](SenderSession& s) {
        s.noteTransportConnected();
        s.noteConnectionDropped();
        s.startTicks();
    });
    queue->advance(60s);
    EXPECT_TRUE(recovery->events.empty()) << "60 s is not yet more than 60 s";
    queue->advance(2s);
    EXPECT_EQ(recovery->events, std::vector<std::string>{"gone:device gone for >60s — ending session"});
}

}  // namespace
}  // namespace velkora::testing
